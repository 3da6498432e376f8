<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es">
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
        <translation>No pedir confirmación al quitar elementos de la lista</translation>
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
        <translation>Espere, por favor</translation>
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
</TS>
