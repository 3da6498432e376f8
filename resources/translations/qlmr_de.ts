<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>CloseDialog</name>
    <message>
        <source>Close confirmation</source>
        <translation>Schließen bestätigen</translation>
    </message>
    <message>
        <source>Are you sure that you want to close the program?</source>
        <translation>Möchten Sie das Programm wirklich schließen?</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Ja</translation>
    </message>
    <message>
        <source>Minimize</source>
        <translation>Minimieren</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Don&apos;t show again</source>
        <translation>Nicht mehr anzeigen</translation>
    </message>
</context>
<context>
    <name>ConnectionWidget</name>
    <message>
        <source>Internet connection error
Try again</source>
        <translation>Fehler bei der Internetverbindung
Bitte erneut versuchen</translation>
    </message>
</context>
<context>
    <name>CustomTitle</name>
    <message>
        <source>Minimize</source>
        <translation>Minimieren</translation>
    </message>
    <message>
        <source>Maximize</source>
        <translation>Maximieren</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
</context>
<context>
    <name>DownloadDialog</name>
    <message>
        <source>Download Track</source>
        <translation>Titel herunterladen</translation>
    </message>
    <message>
        <source>Title:</source>
        <translation>Titel:</translation>
    </message>
    <message>
        <source>Length:</source>
        <translation>Länge:</translation>
    </message>
    <message>
        <source>...</source>
        <translation>...</translation>
    </message>
    <message>
        <source> A file with this name has already been added. Please choose another name.</source>
        <translation> Eine Datei mit diesem Namen wurde bereits hinzugefügt. Bitte wählen Sie einen anderen Namen.</translation>
    </message>
    <message>
        <source> No such directory can be found. Please click on (...) to choose another one.</source>
        <translation> Dieser Ordner wurde nicht gefunden. Bitte klicken Sie auf (...), um einen anderen zu wählen.</translation>
    </message>
    <message>
        <source>File Name:</source>
        <translation>Dateiname:</translation>
    </message>
    <message>
        <source>Directory:</source>
        <translation>Ordner:</translation>
    </message>
    <message>
        <source>.mp3</source>
        <translation>.mp3</translation>
    </message>
    <message>
        <source>Quality:</source>
        <translation>Qualität:</translation>
    </message>
    <message>
        <source>Low (64 kbps)</source>
        <translation>Niedrig (64 kbps)</translation>
    </message>
    <message>
        <source>Normal (128 kbps)</source>
        <translation>Normal (128 kbps)</translation>
    </message>
    <message>
        <source>High (192 kbps)</source>
        <translation>Hoch (192 kbps)</translation>
    </message>
    <message>
        <source>Download</source>
        <translation>Herunterladen</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Select Directory</source>
        <translation>Ordner auswählen</translation>
    </message>
    <message>
        <source> Files can&apos;t be saved in this directory. Please click on (...) to choose another one.</source>
        <translation> In diesem Ordner können keine Dateien gespeichert werden. Bitte klicken Sie auf (...), um einen anderen zu wählen.</translation>
    </message>
</context>
<context>
    <name>DownloadItem</name>
    <message>
        <source>Play</source>
        <translation>Wiedergabe</translation>
    </message>
    <message>
        <source>Open directory</source>
        <translation>Ordner öffnen</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Entfernen</translation>
    </message>
    <message>
        <source>Reload</source>
        <translation>Erneut herunterladen</translation>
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
        <translation>Titel</translation>
    </message>
    <message>
        <source>Quality</source>
        <translation>Qualität</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Status</translation>
    </message>
</context>
<context>
    <name>LoadingWidget</name>
    <message>
        <source>Please wait</source>
        <translation>Bitte warten</translation>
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
        <translation>Start</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Leeren</translation>
    </message>
    <message>
        <source>Find</source>
        <translation>Suchen</translation>
    </message>
    <message>
        <source>Example: http://videos.example/watch?v=abracadabra</source>
        <translation>Beispiel: http://videos.example/watch?v=abracadabra</translation>
    </message>
    <message>
        <source>Enter the address of the webpage with the video:</source>
        <translation>Adresse der Webseite mit dem Video eingeben:</translation>
    </message>
    <message>
        <source>Quillmoor on Facebook</source>
        <translation>Quillmoor auf Facebook</translation>
    </message>
    <message>
        <source>Become a Fan</source>
        <translation>Werden Sie Fan</translation>
    </message>
    <message>
        <source>Quillmoor on Twitter</source>
        <translation>Quillmoor auf Twitter</translation>
    </message>
    <message>
        <source>Follow Us</source>
        <translation>Folgen Sie uns</translation>
    </message>
    <message>
        <source>Downloaded</source>
        <translation>Downloads</translation>
    </message>
    <message>
        <source>Options</source>
        <translation>Optionen</translation>
    </message>
    <message>
        <source>More Free Programs</source>
        <translation>Weitere kostenlose Programme</translation>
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
        <translation>Öffnen</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Beenden</translation>
    </message>
</context>
<context>
    <name>OptionsWidget</name>
    <message>
        <source>Language</source>
        <translation>Sprache</translation>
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
        <translation>Rückfragen</translation>
    </message>
    <message>
        <source>Don&apos;t show close confirmation dialog</source>
        <translation>Beim Schließen nicht nachfragen</translation>
    </message>
    <message>
        <source>Don&apos;t show confirmation dialog when removing items</source>
        <translation>Beim Entfernen von Einträgen nicht nachfragen</translation>
    </message>
    <message>
        <source>Don&apos;t show messages in system tray</source>
        <translation>Keine Meldungen im Infobereich anzeigen</translation>
    </message>
    <message>
        <source>Do not look for video URLs in the clipboard</source>
        <translation>Zwischenablage nicht nach Videoadressen durchsuchen</translation>
    </message>
    <message>
        <source>Other</source>
        <translation>Sonstiges</translation>
    </message>
    <message>
        <source>Download latest version</source>
        <translation>Neueste Version herunterladen</translation>
    </message>
</context>
<context>
    <name>PlayWidget</name>
    <message>
        <source>Back
</source>
        <translation>Zurück
</translation>
    </message>
    <message>
        <source>Play</source>
        <translation>Wiedergabe</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Stopp</translation>
    </message>
    <message>
        <source>Seek</source>
        <translation>Position</translation>
    </message>
    <message>
        <source>--:-- / --:--</source>
        <translation>--:-- / --:--</translation>
    </message>
    <message>
        <source>Volume</source>
        <translation>Lautstärke</translation>
    </message>
    <message>
        <source>Sound on / off</source>
        <translation>Ton an / aus</translation>
    </message>
    <message>
        <source>Please Wait</source>
        <translation>Bitte warten</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>Unable to play track</source>
        <translation>Titel kann nicht abgespielt werden</translation>
    </message>
    <message>
        <source>File not found:  </source>
        <translation>Datei nicht gefunden:  </translation>
    </message>
</context>
<context>
    <name>RemoveDialog</name>
    <message>
        <source>Remove confirmation</source>
        <translation>Entfernen bestätigen</translation>
    </message>
    <message>
        <source>Are you sure that you want to remove this track?</source>
        <translation>Möchten Sie diesen Titel wirklich entfernen?</translation>
    </message>
    <message>
        <source> (The track will be removed from the list only, but will stay on the disk)</source>
        <translation> (Der Titel verschwindet nur aus der Liste, die Datei bleibt erhalten)</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Ja</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Don&apos;t show again</source>
        <translation>Nicht mehr anzeigen</translation>
    </message>
</context>
<context>
    <name>Task</name>
    <message>
        <source>Wait</source>
        <translation>Wartet</translation>
    </message>
    <message>
        <source>Error </source>
        <translation>Fehler </translation>
    </message>
    <message>
        <source>Downloaded</source>
        <translation>Fertig</translation>
    </message>
    <message>
        <source>Low</source>
        <translation>Niedrig</translation>
    </message>
    <message>
        <source>Normal</source>
        <translation>Normal</translation>
    </message>
    <message>
        <source>High</source>
        <translation>Hoch</translation>
    </message>
    <message>
        <source>Video</source>
        <translation>Video</translation>
    </message>
</context>
<context>
    <name>UpdateVersionDialog</name>
    <message>
        <source>Update</source>
        <translation>Aktualisierung</translation>
    </message>
    <message>
        <source>New version available</source>
        <translation>Neue Version verfügbar</translation>
    </message>
    <message>
        <source>Download ?</source>
        <translation>Herunterladen?</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Ja</translation>
    </message>
    <message>
        <source>No</source>
        <translation>Nein</translation>
    </message>
</context>
<context>
    <name>WrongUrlWidget</name>
    <message>
        <source>Form</source>
        <translation>Formular</translation>
    </message>
    <message>
        <source>Can&apos;t find video</source>
        <translation>Kein Video gefunden</translation>
    </message>
</context>
</TS>
