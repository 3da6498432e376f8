<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr">
<context>
    <name>CloseDialog</name>
    <message>
        <source>Close confirmation</source>
        <translation>Confirmation de fermeture</translation>
    </message>
    <message>
        <source>Are you sure that you want to close the program?</source>
        <translation>Voulez-vous vraiment fermer le programme ?</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Oui</translation>
    </message>
    <message>
        <source>Minimize</source>
        <translation>Réduire</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>Don&apos;t show again</source>
        <translation>Ne plus afficher</translation>
    </message>
</context>
<context>
    <name>ConnectionWidget</name>
    <message>
        <source>Internet connection error
Try again</source>
        <translation>Erreur de connexion Internet
Veuillez réessayer</translation>
    </message>
</context>
<context>
    <name>CustomTitle</name>
    <message>
        <source>Minimize</source>
        <translation>Réduire</translation>
    </message>
    <message>
        <source>Maximize</source>
        <translation>Agrandir</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Fermer</translation>
    </message>
</context>
<context>
    <name>DownloadDialog</name>
    <message>
        <source>Download Track</source>
        <translation>Télécharger la piste</translation>
    </message>
    <message>
        <source>Title:</source>
        <translation>Titre :</translation>
    </message>
    <message>
        <source>Length:</source>
        <translation>Durée :</translation>
    </message>
    <message>
        <source>...</source>
        <translation>...</translation>
    </message>
    <message>
        <source> A file with this name has already been added. Please choose another name.</source>
        <translation> Un fichier portant ce nom a déjà été ajouté. Veuillez choisir un autre nom.</translation>
    </message>
    <message>
        <source> No such directory can be found. Please click on (...) to choose another one.</source>
        <translation> Ce dossier est introuvable. Cliquez sur (...) pour en choisir un autre.</translation>
    </message>
    <message>
        <source>File Name:</source>
        <translation>Nom du fichier :</translation>
    </message>
    <message>
        <source>Directory:</source>
        <translation>Dossier :</translation>
    </message>
    <message>
        <source>.mp3</source>
        <translation>.mp3</translation>
    </message>
    <message>
        <source>Quality:</source>
        <translation>Qualité :</translation>
    </message>
    <message>
        <source>Low (64 kbps)</source>
        <translation>Basse (64 kbps)</translation>
    </message>
    <message>
        <source>Normal (128 kbps)</source>
        <translation>Normale (128 kbps)</translation>
    </message>
    <message>
        <source>High (192 kbps)</source>
        <translation>Haute (192 kbps)</translation>
    </message>
    <message>
        <source>Download</source>
        <translation>Télécharger</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>Select Directory</source>
        <translation>Choisir un dossier</translation>
    </message>
    <message>
        <source> Files can&apos;t be saved in this directory. Please click on (...) to choose another one.</source>
        <translation> Impossible d&apos;enregistrer des fichiers dans ce dossier. Cliquez sur (...) pour en choisir un autre.</translation>
    </message>
</context>
<context>
    <name>DownloadItem</name>
    <message>
        <source>Play</source>
        <translation>Lecture</translation>
    </message>
    <message>
        <source>Open directory</source>
        <translation>Ouvrir le dossier</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Supprimer</translation>
    </message>
    <message>
        <source>Reload</source>
        <translation>Télécharger à nouveau</translation>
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
        <translation>Nom de la piste</translation>
    </message>
    <message>
        <source>Quality</source>
        <translation>Qualité</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>État</translation>
    </message>
</context>
<context>
    <name>LoadingWidget</name>
    <message>
        <source>Please wait</source>
        <translation>Veuillez patienter</translation>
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
        <translation>Accueil</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Effacer</translation>
    </message>
    <message>
        <source>Find</source>
        <translation>Chercher</translation>
    </message>
    <message>
        <source>Example: http://videos.example/watch?v=abracadabra</source>
        <translation>Exemple : http://videos.example/watch?v=abracadabra</translation>
    </message>
    <message>
        <source>Enter the address of the webpage with the video:</source>
        <translation>Saisissez l&apos;adresse de la page web contenant la vidéo :</translation>
    </message>
    <message>
        <source>Quillmoor on Facebook</source>
        <translation>Quillmoor sur Facebook</translation>
    </message>
    <message>
        <source>Become a Fan</source>
        <translation>Devenez fan</translation>
    </message>
    <message>
        <source>Quillmoor on Twitter</source>
        <translation>Quillmoor sur Twitter</translation>
    </message>
    <message>
        <source>Follow Us</source>
        <translation>Suivez-nous</translation>
    </message>
    <message>
        <source>Downloaded</source>
        <translation>Téléchargés</translation>
    </message>
    <message>
        <source>Options</source>
        <translation>Options</translation>
    </message>
    <message>
        <source>More Free Programs</source>
        <translation>Autres programmes gratuits</translation>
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
        <translation>Ouvrir</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Quitter</translation>
    </message>
</context>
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
        <translation>Ne pas demander de confirmation pour supprimer un élément</translation>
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
    <name>RemoveDialog</name>
    <message>
        <source>Remove confirmation</source>
        <translation>Confirmer la suppression</translation>
    </message>
    <message>
        <source>Are you sure that you want to remove this track?</source>
        <translation>Voulez-vous vraiment supprimer cette piste ?</translation>
    </message>
    <message>
        <source> (The track will be removed from the list only, but will stay on the disk)</source>
        <translation> (La piste est seulement retirée de la liste, le fichier reste sur le disque)</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Oui</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>Don&apos;t show again</source>
        <translation>Ne plus afficher</translation>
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
<context>
    <name>UpdateVersionDialog</name>
    <message>
        <source>Update</source>
        <translation>Mise à jour</translation>
    </message>
    <message>
        <source>New version available</source>
        <translation>Nouvelle version disponible</translation>
    </message>
    <message>
        <source>Download ?</source>
        <translation>Télécharger ?</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Oui</translation>
    </message>
    <message>
        <source>No</source>
        <translation>Non</translation>
    </message>
</context>
<context>
    <name>WrongUrlWidget</name>
    <message>
        <source>Form</source>
        <translation>Formulaire</translation>
    </message>
    <message>
        <source>Can&apos;t find video</source>
        <translation>Aucune vidéo trouvée</translation>
    </message>
</context>
</TS>
