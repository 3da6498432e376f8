<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es">
<context>
    <name>CloseDialog</name>
    <message>
        <source>Close confirmation</source>
        <translation>Confirmar cierre</translation>
    </message>
    <message>
        <source>Are you sure that you want to close the program?</source>
        <translation>¿Seguro que desea cerrar el programa?</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Sí</translation>
    </message>
    <message>
        <source>Minimize</source>
        <translation>Minimizar</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Don&apos;t show again</source>
        <translation>No volver a mostrar</translation>
    </message>
</context>
<context>
    <name>ConnectionWidget</name>
    <message>
        <source>Internet connection error
Try again</source>
        <translation>Error de conexión a Internet
Inténtelo de nuevo</translation>
    </message>
</context>
<context>
    <name>CustomTitle</name>
    <message>
        <source>Minimize</source>
        <translation>Minimizar</translation>
    </message>
    <message>
        <source>Maximize</source>
        <translation>Maximizar</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Cerrar</translation>
    </message>
</context>
<context>
    <name>DownloadDialog</name>
    <message>
        <source>Download Track</source>
        <translation>Descargar pista</translation>
    </message>
    <message>
        <source>Title:</source>
        <translation>Título:</translation>
    </message>
    <message>
        <source>Length:</source>
        <translation>Duración:</translation>
    </message>
    <message>
        <source>...</source>
        <translation>...</translation>
    </message>
    <message>
        <source> A file with this name has already been added. Please choose another name.</source>
        <translation> Ya se ha añadido un archivo con este nombre. Elija otro nombre.</translation>
    </message>
    <message>
        <source> No such directory can be found. Please click on (...) to choose another one.</source>
        <translation> No se encuentra esta carpeta. Haga clic en (...) para elegir otra.</translation>
    </message>
    <message>
        <source>File Name:</source>
        <translation>Nombre de archivo:</translation>
    </message>
    <message>
        <source>Directory:</source>
        <translation>Carpeta:</translation>
    </message>
    <message>
        <source>.mp3</source>
        <translation>.mp3</translation>
    </message>
    <message>
        <source>Quality:</source>
        <translation>Calidad:</translation>
    </message>
    <message>
        <source>Low (64 kbps)</source>
        <translation>Baja (64 kbps)</translation>
    </message>
    <message>
        <source>Normal (128 kbps)</source>
        <translation>Normal (128 kbps)</translation>
    </message>
    <message>
        <source>High (192 kbps)</source>
        <translation>Alta (192 kbps)</translation>
    </message>
    <message>
        <source>Download</source>
        <translation>Descargar</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Select Directory</source>
        <translation>Seleccionar carpeta</translation>
    </message>
    <message>
        <source> Files can&apos;t be saved in this directory. Please click on (...) to choose another one.</source>
        <translation> No se pueden guardar archivos en esta carpeta. Haga clic en (...) para elegir otra.</translation>
    </message>
</context>
<context>
    <name>DownloadItem</name>
    <message>
        <source>Play</source>
        <translation>Reproducir</translation>
    </message>
    <message>
        <source>Open directory</source>
        <translation>Abrir carpeta</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Eliminar</translation>
    </message>
    <message>
        <source>Reload</source>
        <translation>Volver a descargar</translation>
    </message>
</context>
<context>
    <name>DownloadItemTitle</name>
    <message>
        <source>#</source>
        <translation>#</translation>
    </message>
    <message>
        <source>Track name</source>
        <translation>Nombre de la pista</translation>
    </message>
    <message>
        <source>Quality</source>
        <translation>Calidad</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Estado</translation>
    </message>
</context>
<context>
    <name>LoadingWidget</name>
    <message>
        <source>Please wait</source>
        <translation>Por favor, espere</translation>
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
        <translation>Inicio</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Borrar</translation>
    </message>
    <message>
        <source>Find</source>
        <translation>Buscar</translation>
    </message>
    <message>
        <source>Example: http://videos.example/watch?v=abracadabra</source>
        <translation>Ejemplo: http://videos.example/watch?v=abracadabra</translation>
    </message>
    <message>
        <source>Enter the address of the webpage with the video:</source>
        <translation>Introduzca la dirección de la página con el vídeo:</translation>
    </message>
    <message>
        <source>Quillmoor on Facebook</source>
        <translation>Quillmoor en Facebook</translation>
    </message>
    <message>
        <source>Become a Fan</source>
        <translation>Hágase fan</translation>
    </message>
    <message>
        <source>Quillmoor on Twitter</source>
        <translation>Quillmoor en Twitter</translation>
    </message>
    <message>
        <source>Follow Us</source>
        <translation>Síganos</translation>
    </message>
    <message>
        <source>Downloaded</source>
        <translation>Descargas</translation>
    </message>
    <message>
        <source>Options</source>
        <translation>Opciones</translation>
    </message>
    <message>
        <source>More Free Programs</source>
        <translation>Más programas gratuitos</translation>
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
        <translation>Abrir</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Salir</translation>
    </message>
</context>
<context>
    <name>OptionsWidget</name>
    <message>
        <source>Language</source>
        <translation>Idioma</translation>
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
        <translation>Confirmaciones</translation>
    </message>
    <message>
        <source>Don&apos;t show close confirmation dialog</source>
        <translation>No pedir confirmación al cerrar</translation>
    </message>
    <message>
        <source>Don&apos;t show confirmation dialog when removing items</source>
        <translation>No pedir confirmación al eliminar elementos de la lista</translation>
    </message>
    <message>
        <source>Don&apos;t show messages in system tray</source>
        <translation>No mostrar mensajes en la bandeja del sistema</translation>
    </message>
    <message>
        <source>Do not look for video URLs in the clipboard</source>
        <translation>No buscar direcciones de vídeo en el portapapeles</translation>
    </message>
    <message>
        <source>Other</source>
        <translation>Otros</translation>
    </message>
    <message>
        <source>Download latest version</source>
        <translation>Descargar la última versión</translation>
    </message>
</context>
<context>
    <name>PlayWidget</name>
    <message>
        <source>Back
</source>
        <translation>Atrás
</translation>
    </message>
    <message>
        <source>Play</source>
        <translation>Reproducir</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Detener</translation>
    </message>
    <message>
        <source>Seek</source>
        <translation>Posición</translation>
    </message>
    <message>
        <source>--:-- / --:--</source>
        <translation>--:-- / --:--</translation>
    </message>
    <message>
        <source>Volume</source>
        <translation>Volumen</translation>
    </message>
    <message>
        <source>Sound on / off</source>
        <translation>Activar / desactivar sonido</translation>
    </message>
    <message>
        <source>Please Wait</source>
        <translation>Por favor, espere</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Pausa</translation>
    </message>
    <message>
        <source>Unable to play track</source>
        <translation>No se puede reproducir la pista</translation>
    </message>
    <message>
        <source>File not found:  </source>
        <translation>Archivo no encontrado:  </translation>
    </message>
</context>
<context>
    <name>RemoveDialog</name>
    <message>
        <source>Remove confirmation</source>
        <translation>Confirmar eliminación</translation>
    </message>
    <message>
        <source>Are you sure that you want to remove this track?</source>
        <translation>¿Seguro que desea eliminar esta pista?</translation>
    </message>
    <message>
        <source> (The track will be removed from the list only, but will stay on the disk)</source>
        <translation> (La pista solo se quita de la lista; el archivo sigue en el disco)</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Sí</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Don&apos;t show again</source>
        <translation>No volver a mostrar</translation>
    </message>
</context>
<context>
    <name>Task</name>
    <message>
        <source>Wait</source>
        <translation>En espera</translation>
    </message>
    <message>
        <source>Error </source>
        <translation>Error </translation>
    </message>
    <message>
        <source>Downloaded</source>
        <translation>Descargado</translation>
    </message>
    <message>
        <source>Low</source>
        <translation>Baja</translation>
    </message>
    <message>
        <source>Normal</source>
        <translation>Normal</translation>
    </message>
    <message>
        <source>High</source>
        <translation>Alta</translation>
    </message>
    <message>
        <source>Video</source>
        <translation>Vídeo</translation>
    </message>
</context>
<context>
    <name>UpdateVersionDialog</name>
    <message>
        <source>Update</source>
        <translation>Actualización</translation>
    </message>
    <message>
        <source>New version available</source>
        <translation>Nueva versión disponible</translation>
    </message>
    <message>
        <source>Download ?</source>
        <translation>¿Descargar?</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Sí</translation>
    </message>
    <message>
        <source>No</source>
        <translation>No</translation>
    </message>
</context>
<context>
    <name>WrongUrlWidget</name>
    <message>
        <source>Form</source>
        <translation>Formulario</translation>
    </message>
    <message>
        <source>Can&apos;t find video</source>
        <translation>No se encuentra ningún vídeo</translation>
    </message>
</context>
</TS>
