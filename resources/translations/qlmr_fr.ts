<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr">
<context>
    <name>OptionsWidget</name>
    <message>
        <source>Language</source>
        <translation>Langue</translation>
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
        <translation>Confirmations</translation>
    </message>
    <message>
        <source>Don&apos;t show close confirmation dialog</source>
        <translation>Ne pas demander de confirmation à la fermeture</translation>
    </message>
    <message>
        <source>Don&apos;t show confirmation dialog when removing items</source>
        <translation>Ne pas demander de confirmation pour retirer un élément</translation>
    </message>
    <message>
        <source>Don&apos;t show messages in system tray</source>
        <translation>Ne pas afficher de messages dans la zone de notification</translation>
    </message>
    <message>
        <source>Do not look for video URLs in the clipboard</source>
        <translation>Ne pas chercher d&apos;adresses de vidéos dans le presse-papiers</translation>
    </message>
    <message>
        <source>Other</source>
        <translation>Autres</translation>
    </message>
    <message>
        <source>Download latest version</source>
        <translation>Télécharger la dernière version</translation>
    </message>
</context>
<context>
    <name>PlayWidget</name>
    <message>
        <source>Back
</source>
        <translation>Retour
</translation>
    </message>
    <message>
        <source>Play</source>
        <translation>Lecture</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Arrêt</translation>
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
        <translation>Volume</translation>
    </message>
    <message>
        <source>Sound on / off</source>
        <translation>Activer / couper le son</translation>
    </message>
    <message>
        <source>Please Wait</source>
        <translation>Veuillez patienter</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>Unable to play track</source>
        <translation>Impossible de lire la piste</translation>
    </message>
    <message>
        <source>File not found:  </source>
        <translation>Fichier introuvable :  </translation>
    </message>
</context>
<context>
    <name>Task</name>
    <message>
        <source>Wait</source>
        <translation>En attente</translation>
    </message>
    <message>
        <source>Error </source>
        <translation>Erreur </translation>
    </message>
    <message>
        <source>Downloaded</source>
        <translation>Téléchargé</translation>
    </message>
    <message>
        <source>Low</source>
        <translation>Basse</translation>
    </message>
    <message>
        <source>Normal</source>
        <translation>Normale</translation>
    </message>
    <message>
        <source>High</source>
        <translation>Haute</translation>
    </message>
    <message>
        <source>Video</source>
        <translation>Vidéo</translation>
    </message>
</context>
</TS>
