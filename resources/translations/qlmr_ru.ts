<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru">
<context>
    <name>CloseDialog</name>
    <message>
        <source>Close confirmation</source>
        <translation>Подтверждение закрытия</translation>
    </message>
    <message>
        <source>Are you sure that you want to close the program?</source>
        <translation>Вы действительно хотите закрыть программу?</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Да</translation>
    </message>
    <message>
        <source>Minimize</source>
        <translation>Свернуть</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Don&apos;t show again</source>
        <translation>Больше не показывать</translation>
    </message>
</context>
<context>
    <name>ConnectionWidget</name>
    <message>
        <source>Internet connection error
Try again</source>
        <translation>Ошибка подключения к Интернету
Попробуйте ещё раз</translation>
    </message>
</context>
<context>
    <name>CustomTitle</name>
    <message>
        <source>Minimize</source>
        <translation>Свернуть</translation>
    </message>
    <message>
        <source>Maximize</source>
        <translation>Развернуть</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Закрыть</translation>
    </message>
</context>
<context>
    <name>DownloadDialog</name>
    <message>
        <source>Download Track</source>
        <translation>Загрузка трека</translation>
    </message>
    <message>
        <source>Title:</source>
        <translation>Название:</translation>
    </message>
    <message>
        <source>Length:</source>
        <translation>Длительность:</translation>
    </message>
    <message>
        <source>...</source>
        <translation>...</translation>
    </message>
    <message>
        <source> A file with this name has already been added. Please choose another name.</source>
        <translation> Файл с таким именем уже добавлен. Выберите другое имя.</translation>
    </message>
    <message>
        <source> No such directory can be found. Please click on (...) to choose another one.</source>
        <translation> Папка не найдена. Нажмите (...), чтобы выбрать другую.</translation>
    </message>
    <message>
        <source>File Name:</source>
        <translation>Имя файла:</translation>
    </message>
    <message>
        <source>Directory:</source>
        <translation>Папка:</translation>
    </message>
    <message>
        <source>.mp3</source>
        <translation>.mp3</translation>
    </message>
    <message>
        <source>Quality:</source>
        <translation>Качество:</translation>
    </message>
    <message>
        <source>Low (64 kbps)</source>
        <translation>Низкое (64 кбит/с)</translation>
    </message>
    <message>
        <source>Normal (128 kbps)</source>
        <translation>Обычное (128 кбит/с)</translation>
    </message>
    <message>
        <source>High (192 kbps)</source>
        <translation>Высокое (192 кбит/с)</translation>
    </message>
    <message>
        <source>Download</source>
        <translation>Скачать</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Select Directory</source>
        <translation>Выбор папки</translation>
    </message>
    <message>
        <source> Files can&apos;t be saved in this directory. Please click on (...) to choose another one.</source>
        <translation> В эту папку нельзя сохранять файлы. Нажмите (...), чтобы выбрать другую.</translation>
    </message>
</context>
<context>
    <name>DownloadItem</name>
    <message>
        <source>Play</source>
        <translation>Воспроизвести</translation>
    </message>
    <message>
        <source>Open directory</source>
        <translation>Открыть папку</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Удалить</translation>
    </message>
    <message>
        <source>Reload</source>
        <translation>Скачать снова</translation>
    </message>
</context>
<context>
    <name>DownloadItemTitle</name>
    <message>
        <source>#</source>
        <translation>№</translation>
    </message>
    <message>
        <source>Track name</source>
        <translation>Название трека</translation>
    </message>
    <message>
        <source>Quality</source>
        <translation>Качество</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Статус</translation>
    </message>
</context>
<context>
    <name>LoadingWidget</name>
    <message>
        <source>Please wait</source>
        <translation>Пожалуйста, подождите</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>Quillmoor</source>
        <translation>Quillmoor</translation>
    </message>
    <message>
        <source>Main</source>
        <translation>Главная</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Очистить</translation>
    </message>
    <message>
        <source>Find</source>
        <translation>Найти</translation>
    </message>
    <message>
        <source>Example: http://videos.example/watch?v=abracadabra</source>
        <translation>Пример: http://videos.example/watch?v=abracadabra</translation>
    </message>
    <message>
        <source>Enter the address of the webpage with the video:</source>
        <translation>Введите адрес веб-страницы с видео:</translation>
    </message>
    <message>
        <source>Quillmoor on Facebook</source>
        <translation>Quillmoor в Facebook</translation>
    </message>
    <message>
        <source>Become a Fan</source>
        <translation>Станьте поклонником</translation>
    </message>
    <message>
        <source>Quillmoor on Twitter</source>
        <translation>Quillmoor в Twitter</translation>
    </message>
    <message>
        <source>Follow Us</source>
        <translation>Следите за нами</translation>
    </message>
    <message>
        <source>Downloaded</source>
        <translation>Загрузки</translation>
    </message>
    <message>
        <source>Options</source>
        <translation>Настройки</translation>
    </message>
    <message>
        <source>More Free Programs</source>
        <translation>Другие бесплатные программы</translation>
    </message>
    <message>
        <source>Twitter</source>
        <translation>Twitter</translation>
    </message>
    <message>
        <source>Facebook</source>
        <translation>Facebook</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Открыть</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Выход</translation>
    </message>
</context>
<context>
    <name>OptionsWidget</name>
    <message>
        <source>Language</source>
        <translation>Язык</translation>
    </message>
    <message>
        <source>Español</source>
        <translation>Español</translation>
    </message>
    <message>
        <source>English</source>
        <translation>English</translation>
    </message>
    <message>
        <source>Deutsch </source>
        <translation>Deutsch </translation>
    </message>
    <message>
        <source>Русский</source>
        <translation>Русский</translation>
    </message>
    <message>
        <source>Français</source>
        <translation>Français</translation>
    </message>
    <message>
        <source>Confirmations</source>
        <translation>Подтверждения</translation>
    </message>
    <message>
        <source>Don&apos;t show close confirmation dialog</source>
        <translation>Не спрашивать подтверждение при закрытии</translation>
    </message>
    <message>
        <source>Don&apos;t show confirmation dialog when removing items</source>
        <translation>Не спрашивать подтверждение при удалении из списка</translation>
    </message>
    <message>
        <source>Don&apos;t show messages in system tray</source>
        <translation>Не показывать сообщения в области уведомлений</translation>
    </message>
    <message>
        <source>Do not look for video URLs in the clipboard</source>
        <translation>Не искать ссылки на видео в буфере обмена</translation>
    </message>
    <message>
        <source>Other</source>
        <translation>Прочее</translation>
    </message>
    <message>
        <source>Download latest version</source>
        <translation>Скачать новую версию</translation>
    </message>
</context>
<context>
    <name>PlayWidget</name>
    <message>
        <source>Back
</source>
        <translation>Назад
</translation>
    </message>
    <message>
        <source>Play</source>
        <translation>Воспроизвести</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Стоп</translation>
    </message>
    <message>
        <source>Seek</source>
        <translation>Позиция</translation>
    </message>
    <message>
        <source>--:-- / --:--</source>
        <translation>--:-- / --:--</translation>
    </message>
    <message>
        <source>Volume</source>
        <translation>Громкость</translation>
    </message>
    <message>
        <source>Sound on / off</source>
        <translation>Вкл. / выкл. звук</translation>
    </message>
    <message>
        <source>Please Wait</source>
        <translation>Пожалуйста, подождите</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Пауза</translation>
    </message>
    <message>
        <source>Unable to play track</source>
        <translation>Не удаётся воспроизвести трек</translation>
    </message>
    <message>
        <source>File not found:  </source>
        <translation>Файл не найден:  </translation>
    </message>
</context>
<context>
    <name>RemoveDialog</name>
    <message>
        <source>Remove confirmation</source>
        <translation>Подтверждение удаления</translation>
    </message>
    <message>
        <source>Are you sure that you want to remove this track?</source>
        <translation>Вы действительно хотите удалить этот трек?</translation>
    </message>
    <message>
        <source> (The track will be removed from the list only, but will stay on the disk)</source>
        <translation> (Трек будет удалён только из списка, файл останется на диске)</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Да</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Don&apos;t show again</source>
        <translation>Больше не показывать</translation>
    </message>
</context>
<context>
    <name>Task</name>
    <message>
        <source>Wait</source>
        <translation>Ожидание</translation>
    </message>
    <message>
        <source>Error </source>
        <translation>Ошибка </translation>
    </message>
    <message>
        <source>Downloaded</source>
        <translation>Загружено</translation>
    </message>
    <message>
        <source>Low</source>
        <translation>Низкое</translation>
    </message>
    <message>
        <source>Normal</source>
        <translation>Обычное</translation>
    </message>
    <message>
        <source>High</source>
        <translation>Высокое</translation>
    </message>
    <message>
        <source>Video</source>
        <translation>Видео</translation>
    </message>
</context>
<context>
    <name>UpdateVersionDialog</name>
    <message>
        <source>Update</source>
        <translation>Обновление</translation>
    </message>
    <message>
        <source>New version available</source>
        <translation>Доступна новая версия</translation>
    </message>
    <message>
        <source>Download ?</source>
        <translation>Загрузить?</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Да</translation>
    </message>
    <message>
        <source>No</source>
        <translation>Нет</translation>
    </message>
</context>
<context>
    <name>WrongUrlWidget</name>
    <message>
        <source>Form</source>
        <translation>Форма</translation>
    </message>
    <message>
        <source>Can&apos;t find video</source>
        <translation>Видео не найдено</translation>
    </message>
</context>
</TS>
