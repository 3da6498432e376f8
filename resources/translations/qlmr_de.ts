<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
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
        <translation>Beim Beenden nicht nachfragen</translation>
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
</TS>
