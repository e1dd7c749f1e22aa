<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="de">
    <context>
        <name>Quillbarrow</name>
        <message>
            <source>

Verwendende Container:
</source>
            <translation>

Containers using it:
</translation>
        </message>
        <message>
            <source>
Automatische Freigabe aktivieren oder diese Ordner unter Mac-Freigaben hinzufügen.</source>
            <translation>
Turn on automatic sharing, or add these folders under Host Shares.</translation>
        </message>
        <message>
            <source>
CLI-Ausführung abgebrochen. Bereits erstellte Container bleiben in der Containerliste sichtbar.
</source>
            <translation>
Command-line run cancelled. Containers created so far stay visible in the container list.
</translation>
        </message>
        <message>
            <source>
[Ausgabe gekürzt]
</source>
            <translation>
[Output shortened]
</translation>
        </message>
        <message>
            <source> MiB</source>
            <translation> MiB</translation>
        </message>
        <message>
            <source>%1 liegt in der schreibgeschützten Freigabe %2. Bind mit :ro verwenden oder die Freigaberechte bei gestoppter VM ändern.</source>
            <translation>%1 lies in the read-only share %2. Bind it with :ro, or change the share's access while the VM is stopped.</translation>
        </message>
        <message>
            <source>%1 umfasst eine bereits freigegebene Unterstruktur. Bitte Freigaben bei gestoppter VM zusammenfassen.</source>
            <translation>%1 contains a folder that is shared already. Please merge the shares while the VM is stopped.</translation>
        </message>
        <message>
            <source>%1 wurde beendet, ohne den Befehl auszuführen.</source>
            <translation>%1 ended without running the command.</translation>
        </message>
        <message>
            <source>%1/%2 · intern</source>
            <translation>%1/%2 · internal</translation>
        </message>
        <message>
            <source>/Users automatisch freigeben</source>
            <translation>Share /Users automatically</translation>
        </message>
        <message>
            <source>/Volumes automatisch freigeben</source>
            <translation>Share /Volumes automatically</translation>
        </message>
        <message>
            <source>; zusätzliche Dateien: </source>
            <translation>; extra files: </translation>
        </message>
        <message>
            <source>Abbrechen</source>
            <translation>Cancel</translation>
        </message>
        <message>
            <source>Abgebrochen</source>
            <translation>Cancelled</translation>
        </message>
        <message>
            <source>Abgeschlossen</source>
            <translation>Completed</translation>
        </message>
        <message>
            <source>Adresse derzeit nicht abrufbar</source>
            <translation>Address not available at the moment</translation>
        </message>
        <message>
            <source>Adresse in der VM nicht erreichbar: </source>
            <translation>Address not reachable in the VM: </translation>
        </message>
        <message>
            <source>Aktion fehlgeschlagen</source>
            <translation>Action failed</translation>
        </message>
        <message>
            <source>Aktualisieren</source>
            <translation>Refresh</translation>
        </message>
        <message>
            <source>Aktualisierung verzögert – automatischer Neuversuch läuft.</source>
            <translation>Refresh delayed – retrying automatically.</translation>
        </message>
        <message>
            <source>Alle Images</source>
            <translation>All images</translation>
        </message>
        <message>
            <source>Alle abwählen</source>
            <translation>Deselect All</translation>
        </message>
        <message>
            <source>Alle anwählen</source>
            <translation>Select All</translation>
        </message>
        <message>
            <source>Als Terminal-Standard verwenden</source>
            <translation>Use as terminal default</translation>
        </message>
        <message>
            <source>Anbindung</source>
            <translation>Connection</translation>
        </message>
        <message>
            <source>Anführungszeichen, mehrzeilige Befehle mit \ sowie $HOME, $PWD und $(pwd) sind möglich. Für -it bitte im Terminal starten.</source>
            <translation>Quotes, commands continued over several lines with \, and $HOME, $PWD and $(pwd) work. For -it, start in the terminal.</translation>
        </message>
        <message>
            <source>Angehalten: Datenträger voll</source>
            <translation>Paused: disk full</translation>
        </message>
        <message>
            <source>Anmeldeobjekte öffnen …</source>
            <translation>Open Login Items …</translation>
        </message>
        <message>
            <source>Antwort überschreitet 64 MiB; bitte CLI verwenden.</source>
            <translation>The answer exceeds 64 MiB; please use the command line.</translation>
        </message>
        <message>
            <source>App</source>
            <translation>App</translation>
        </message>
        <message>
            <source>App-Datenordner im Finder öffnen</source>
            <translation>Open the app's data folder in the file manager</translation>
        </message>
        <message>
            <source>App-Updateprüfung fehlgeschlagen: </source>
            <translation>The app update check failed: </translation>
        </message>
        <message>
            <source>App-Updates werden gesucht …</source>
            <translation>Checking for app updates …</translation>
        </message>
        <message>
            <source>Arbeitsordner</source>
            <translation>Working folder</translation>
        </message>
        <message>
            <source>Arbeitsordner ist nicht verfügbar.</source>
            <translation>The working folder is not available.</translation>
        </message>
        <message>
            <source>Arbeitsspeicher: %1 GiB</source>
            <translation>Memory: %1 GiB</translation>
        </message>
        <message>
            <source>Arbeitsverzeichnis</source>
            <translation>Working directory</translation>
        </message>
        <message>
            <source>Auf Bridge wechseln</source>
            <translation>Switch to Bridge</translation>
        </message>
        <message>
            <source>Auf dem Datenträger des Datenordners ist kein Platz mehr (%1). Die VM ist angehalten und hat nichts verloren; bitte dort Platz schaffen, dann läuft sie von selbst weiter.</source>
            <translation>The disk of the data folder is full (%1). The VM is paused and has lost nothing; please free space there, and it goes on by itself.</translation>
        </message>
        <message>
            <source>Auf den Stand vor dem Update zurücksetzen …</source>
            <translation>Reset to the state before the update …</translation>
        </message>
        <message>
            <source>Aufbewahrung getrennt pro Sicherungsart.</source>
            <translation>Versions are kept separately for each kind of backup.</translation>
        </message>
        <message>
            <source>Aus</source>
            <translation>Off</translation>
        </message>
        <message>
            <source>Ausführen</source>
            <translation>Run</translation>
        </message>
        <message>
            <source>Ausgabe gekürzt.</source>
            <translation>Output truncated.</translation>
        </message>
        <message>
            <source>Ausgabe kopieren</source>
            <translation>Copy Output</translation>
        </message>
        <message>
            <source>Ausgabe und interaktive Eingabe sind im geöffneten Terminal verfügbar.
</source>
            <translation>Output and interactive input are available in the terminal that opened.
</translation>
        </message>
        <message>
            <source>Ausgewählte Container löschen?</source>
            <translation>Delete the selected containers?</translation>
        </message>
        <message>
            <source>Ausgewählte Objekte löschen?</source>
            <translation>Delete the selected objects?</translation>
        </message>
        <message>
            <source>Ausgewählte Volumes und ihre Daten endgültig löschen?</source>
            <translation>Delete the selected volumes and their data permanently?</translation>
        </message>
        <message>
            <source>Auswählen</source>
            <translation>Select</translation>
        </message>
        <message>
            <source>Automatisch</source>
            <translation>Automatic</translation>
        </message>
        <message>
            <source>Automatisch (DHCP)</source>
            <translation>Automatic (DHCP)</translation>
        </message>
        <message>
            <source>Automatisch (SLAAC)</source>
            <translation>Automatic (SLAAC)</translation>
        </message>
        <message>
            <source>Automatisch hinzugefügt</source>
            <translation>Added automatically</translation>
        </message>
        <message>
            <source>Automatisch nach App-Updates suchen</source>
            <translation>Check for App Updates Automatically</translation>
        </message>
        <message>
            <source>Automatische Backups</source>
            <translation>Automatic Backups</translation>
        </message>
        <message>
            <source>Automatisches Backup aktiv</source>
            <translation>Automatic backup active</translation>
        </message>
        <message>
            <source>Autostart konnte nicht geändert werden: </source>
            <translation>Start at login could not be changed: </translation>
        </message>
        <message>
            <source>Backup auswählen</source>
            <translation>Choose a backup</translation>
        </message>
        <message>
            <source>Backup enthält unerlaubte symbolische Links.</source>
            <translation>The backup contains symbolic links, which are not allowed.</translation>
        </message>
        <message>
            <source>Backup erfolgreich erstellt und geprüft.</source>
            <translation>Backup created and verified.</translation>
        </message>
        <message>
            <source>Backup im Hintergrund</source>
            <translation>Backup running in the background</translation>
        </message>
        <message>
            <source>Backup läuft</source>
            <translation>Backup in progress</translation>
        </message>
        <message>
            <source>Backup wiederhergestellt. Mac-Freigaben und Adaptereinstellungen dieses Macs bleiben bestehen.</source>
            <translation>Backup restored. This host's folder shares and adapter settings stay as they are.</translation>
        </message>
        <message>
            <source>Backup wird geprüft …</source>
            <translation>Verifying the backup …</translation>
        </message>
        <message>
            <source>Backup-Dateiliste stimmt nicht überein. Fehlende Dateien: </source>
            <translation>The backup's list of files does not match. Missing files: </translation>
        </message>
        <message>
            <source>Backup-Daten werden kopiert und geprüft …</source>
            <translation>Copying and verifying the backup data …</translation>
        </message>
        <message>
            <source>Backup-Daten werden wiederhergestellt …</source>
            <translation>Restoring the backup's data …</translation>
        </message>
        <message>
            <source>Backup-Einträge hinzufügen …</source>
            <translation>Add Backup Entries …</translation>
        </message>
        <message>
            <source>Backup-Ordner wählen …</source>
            <translation>Choose Backup Folder …</translation>
        </message>
        <message>
            <source>Backup-Plan entfernen</source>
            <translation>Remove Backup Plan</translation>
        </message>
        <message>
            <source>Backup-Plan …</source>
            <translation>Backup Plan …</translation>
        </message>
        <message>
            <source>Backup-Prüfsumme stimmt nicht überein: </source>
            <translation>A checksum of the backup does not match: </translation>
        </message>
        <message>
            <source>Backup-Ziel muss ausserhalb des Runtime-Ordners liegen.</source>
            <translation>The backup folder must lie outside the runtime folder.</translation>
        </message>
        <message>
            <source>Backups</source>
            <translation>Backups</translation>
        </message>
        <message>
            <source>Backups wiederherstellen</source>
            <translation>Restore backups</translation>
        </message>
        <message>
            <source>Basis für relative Bind-Pfade, Compose-Dateien und .env.</source>
            <translation>The base of relative bind paths, Compose files and .env.</translation>
        </message>
        <message>
            <source>Basisimage aktualisieren …</source>
            <translation>Update base image …</translation>
        </message>
        <message>
            <source>Basisimage aktualisieren?</source>
            <translation>Update the base image?</translation>
        </message>
        <message>
            <source>Basisimage aktualisiert</source>
            <translation>Base image updated</translation>
        </message>
        <message>
            <source>Basisimage aktualisiert. Docker-Daten wurden beibehalten.</source>
            <translation>Base image updated. The Docker data was kept.</translation>
        </message>
        <message>
            <source>Basisimage für diese App-Version automatisch aktualisiert. Docker-Daten wurden beibehalten.</source>
            <translation>The base image was updated for this app version. The Docker data was kept.</translation>
        </message>
        <message>
            <source>Basisimage wird vor dem VM-Start aktualisiert …</source>
            <translation>Updating the base image before the VM starts …</translation>
        </message>
        <message>
            <source>Basisimage wird vor dem VM-Start gesichert …</source>
            <translation>Backing up the base image before the VM starts …</translation>
        </message>
        <message>
            <source>Beendet</source>
            <translation>Exited</translation>
        </message>
        <message>
            <source>Befehl beendet (Exit %1).
</source>
            <translation>Command ended (exit %1).
</translation>
        </message>
        <message>
            <source>Befehl oder Compose-Inhalt eingeben und starten. Die Ausgabe erscheint hier.</source>
            <translation>Enter a command or Compose content and start it. The output appears here.</translation>
        </message>
        <message>
            <source>Befehle</source>
            <translation>Commands</translation>
        </message>
        <message>
            <source>Bei Datei-Binds wird der übergeordnete Ordner freigegeben. Fehlende Dateien oder Ordner werden nicht automatisch angelegt.</source>
            <translation>For a file bind, the folder that holds it is shared. Missing files or folders are not created.</translation>
        </message>
        <message>
            <source>Beim Anmelden starten</source>
            <translation>Start at Login</translation>
        </message>
        <message>
            <source>Benutzer</source>
            <translation>User</translation>
        </message>
        <message>
            <source>Bereit</source>
            <translation>Ready</translation>
        </message>
        <message>
            <source>Bestehende Freigaben erst bei gestoppter VM verändern.</source>
            <translation>Change existing shares only while the VM is stopped.</translation>
        </message>
        <message>
            <source>Bestehende Volumes werden nicht überschrieben. Nur vertrauenswürdige TAR-Archive importieren.</source>
            <translation>Existing volumes are not overwritten. Import only TAR archives you trust.</translation>
        </message>
        <message>
            <source>Bitte das Paket installieren: </source>
            <translation>Please install the package: </translation>
        </message>
        <message>
            <source>Bitte den laufenden VM-Vorgang abwarten, bevor die App beendet wird.</source>
            <translation>Please wait for the running VM operation to finish before quitting the app.</translation>
        </message>
        <message>
            <source>Bitte die CLI-Ausführung beenden oder unter Befehle abbrechen, bevor die App geschlossen wird.</source>
            <translation>Please let the command-line run finish, or cancel it under Commands, before closing the app.</translation>
        </message>
        <message>
            <source>Bitte docker compose … up eingeben.</source>
            <translation>Please enter docker compose … up.</translation>
        </message>
        <message>
            <source>Bitte eine gültige Unicast-MAC-Adresse eingeben.</source>
            <translation>Please enter a valid unicast MAC address.</translation>
        </message>
        <message>
            <source>Bitte eine lokale Compose-Datei verwenden; eingefügter Inhalt gehört in den Modus Compose-YAML.</source>
            <translation>Please use a local Compose file; pasted content belongs in the Compose YAML mode.</translation>
        </message>
        <message>
            <source>Bitte einen Docker-Befehl eingeben.</source>
            <translation>Please enter a Docker command.</translation>
        </message>
        <message>
            <source>Bitte einen Mac-Ordner unterhalb des Root-Verzeichnisses auswählen.</source>
            <translation>Please choose a host folder below the root folder.</translation>
        </message>
        <message>
            <source>Bitte einen anderen Volume-Namen eingeben.</source>
            <translation>Please enter a different volume name.</translation>
        </message>
        <message>
            <source>Bitte einen vorhandenen Arbeitsordner wählen.</source>
            <translation>Please choose an existing working folder.</translation>
        </message>
        <message>
            <source>Bitte genau einen Docker-Befehl ohne Pipes, Umleitungen oder verkettete Shell-Befehle eingeben.</source>
            <translation>Please enter exactly one Docker command, without pipes, redirections or chained shell commands.</translation>
        </message>
        <message>
            <source>Bitte geöffnete Dateien im Volume schließen und erneut stoppen.</source>
            <translation>Please close the open files in the volume and stop again.</translation>
        </message>
        <message>
            <source>Bitte warten …</source>
            <translation>Please wait …</translation>
        </message>
        <message>
            <source>Bridge für Macvlan verwenden?</source>
            <translation>Use a bridge for macvlan?</translation>
        </message>
        <message>
            <source>Bridge ist bis zur Freigabe der Apple-Netzwerkberechtigung deaktiviert. Die VM verwendet NAT und DHCP.</source>
            <translation>Bridging is off until this build is allowed to bridge networks. The VM uses NAT and DHCP.</translation>
        </message>
        <message>
            <source>Bridge: </source>
            <translation>Bridge: </translation>
        </message>
        <message>
            <source>Browser konnte nicht geöffnet werden: </source>
            <translation>The browser could not be opened: </translation>
        </message>
        <message>
            <source>Build-Verlauf ist zu groß für die Anzeige.</source>
            <translation>The build history is too large to show.</translation>
        </message>
        <message>
            <source>Build-Verlauf löschen</source>
            <translation>Delete Build History</translation>
        </message>
        <message>
            <source>Build-Verlauf löschen?</source>
            <translation>Delete the build history entry?</translation>
        </message>
        <message>
            <source>Build-Verlauf nicht verfügbar. Der Builder muss Buildx History unterstützen.</source>
            <translation>Build history is not available. The builder must support Buildx history.</translation>
        </message>
        <message>
            <source>Builder</source>
            <translation>Builder</translation>
        </message>
        <message>
            <source>Builds</source>
            <translation>Builds</translation>
        </message>
        <message>
            <source>Buildx-Verlauf dieses Builders, auch für Builds aus dem Terminal. Automatische Aktualisierung alle 5 Sekunden.</source>
            <translation>Buildx history of this builder, including builds from the terminal. Refreshes automatically every 5 seconds.</translation>
        </message>
        <message>
            <source>CPU-Kerne: %1</source>
            <translation>CPU cores: %1</translation>
        </message>
        <message>
            <source>Compose gültig: %1 Service(s).
</source>
            <translation>Compose valid: %1 service(s).
</translation>
        </message>
        <message>
            <source>Compose liefert keine gültigen Services.</source>
            <translation>Compose returned no valid services.</translation>
        </message>
        <message>
            <source>Compose wird geprüft und mit up -d gestartet. Relative Pfade und .env beziehen sich auf den Arbeitsordner. Der Projektname bestimmt, welcher Stack erstellt oder aktualisiert wird.</source>
            <translation>Compose checks the file and starts it with up -d. Relative paths and .env are taken from the working folder. The project name decides which stack is created or updated.</translation>
        </message>
        <message>
            <source>Compose-Befehl</source>
            <translation>Compose command</translation>
        </message>
        <message>
            <source>Compose-Datei in den Editor laden.</source>
            <translation>Load a Compose file into the editor.</translation>
        </message>
        <message>
            <source>Compose-Datei konnte nicht erstellt werden.</source>
            <translation>The Compose file could not be created.</translation>
        </message>
        <message>
            <source>Compose-Dateien und externe Verweise anschließend anpassen. Währenddessen das Netzwerk nicht über andere Apps oder das Terminal verändern.</source>
            <translation>Update Compose files and external references afterwards. Meanwhile, do not change the network from other apps or the terminal.</translation>
        </message>
        <message>
            <source>Compose-Inhalt fehlt.</source>
            <translation>The Compose content is missing.</translation>
        </message>
        <message>
            <source>Compose-Konfiguration ist zu groß.</source>
            <translation>The Compose configuration is too large.</translation>
        </message>
        <message>
            <source>Compose-Projektname: Kleinbuchstaben, Ziffern, Unterstrich und Bindestrich verwenden.</source>
            <translation>Compose project name: use lower-case letters, digits, underscores and hyphens.</translation>
        </message>
        <message>
            <source>Compose-YAML</source>
            <translation>Compose YAML</translation>
        </message>
        <message>
            <source>Container</source>
            <translation>Container</translation>
        </message>
        <message>
            <source>Container %1 löschen? Falls er läuft, wird er zuerst gestoppt.</source>
            <translation>Delete container %1? If it is running, it is stopped first.</translation>
        </message>
        <message>
            <source>Container erstellen</source>
            <translation>Create Container</translation>
        </message>
        <message>
            <source>Container importieren</source>
            <translation>Import container</translation>
        </message>
        <message>
            <source>Container importiert. Du kannst ihn jetzt starten.</source>
            <translation>Container imported. You can start it now.</translation>
        </message>
        <message>
            <source>Container nicht gefunden: %1</source>
            <translation>Container not found: %1</translation>
        </message>
        <message>
            <source>Container wird gesichert …</source>
            <translation>Backing up container …</translation>
        </message>
        <message>
            <source>Container wird importiert …</source>
            <translation>Importing the container …</translation>
        </message>
        <message>
            <source>Container-Backups enthalten Image und Konfiguration. Sichere eingebundene Volumes separat. Bei Live-Backups können sich Dateien während der Sicherung ändern.</source>
            <translation>Container backups contain the image and the configuration. Back up mounted volumes separately. During live backups, files may change while they are being backed up.</translation>
        </message>
        <message>
            <source>Container-ID fehlt.</source>
            <translation>The container ID is missing.</translation>
        </message>
        <message>
            <source>Container-Mount benötigt einen absoluten Pfad unterhalb von /.</source>
            <translation>A container mount needs an absolute path below /.</translation>
        </message>
        <message>
            <source>Container-Port TCP</source>
            <translation>Container port (TCP)</translation>
        </message>
        <message>
            <source>Container: </source>
            <translation>Containers: </translation>
        </message>
        <message>
            <source>Containers</source>
            <translation>Containers</translation>
        </message>
        <message>
            <source>Context bereit: docker --context quillbarrow run …</source>
            <translation>Context ready: docker --context quillbarrow run …</translation>
        </message>
        <message>
            <source>Context noch nicht eingerichtet.</source>
            <translation>Context not set up yet.</translation>
        </message>
        <message>
            <source>Das Archiv gehört zu einem Container-Backup.</source>
            <translation>The archive belongs to a container backup.</translation>
        </message>
        <message>
            <source>Das Basisimage wird bei der Ersteinrichtung und bei jeder neuen App-Version vor dem VM-Start übernommen. Vorhandene VM-Daten werden vorher gesichert. Dabei wird auch die enthaltene Docker-Version übernommen. Eigene Änderungen am Linux-System werden ersetzt.</source>
            <translation>The base image is installed at the first setup and with every new app version before the VM starts. Existing VM data is backed up first. The Docker version it contains is installed with it. Your own changes to the Linux system are replaced.</translation>
        </message>
        <message>
            <source>Das Container-Image fehlt.</source>
            <translation>The container image is missing.</translation>
        </message>
        <message>
            <source>Das Gateway muss eine Host-Adresse innerhalb des Subnetzes sein.</source>
            <translation>The gateway must be a host address inside the subnet.</translation>
        </message>
        <message>
            <source>Das Netzwerk wird von Containern verwendet. Diese zuerst vom Netzwerk trennen; Stoppen allein genügt nicht.</source>
            <translation>Containers use the network. Disconnect them from the network first; stopping them is not enough.</translation>
        </message>
        <message>
            <source>Das Volume wird noch von folgenden Containern verwendet (auch gestoppte zählen):
</source>
            <translation>The volume is still used by these containers (stopped ones count too):
</translation>
        </message>
        <message>
            <source>Das installierte Linux-Image unterstützt feste IP-Adressen noch nicht. VM stoppen und unter Runtime das enthaltene Basisimage aktualisieren. Containerdaten bleiben erhalten.</source>
            <translation>The installed Linux image does not support fixed IP addresses yet. Stop the VM and update to the included base image under Runtime. Container data is kept.</translation>
        </message>
        <message>
            <source>Das mitgelieferte Linux-Basisimage fehlt. Bitte die vollständige App verwenden.</source>
            <translation>The bundled Linux base image is missing. Please use the complete app.</translation>
        </message>
        <message>
            <source>Das neue Volume bleibt zur Prüfung erhalten: </source>
            <translation>The new volume is kept for inspection: </translation>
        </message>
        <message>
            <source>Dashboard öffnen</source>
            <translation>Open Dashboard</translation>
        </message>
        <message>
            <source>Datei der VM fehlt: </source>
            <translation>A file of the VM is missing: </translation>
        </message>
        <message>
            <source>Datei laden …</source>
            <translation>Load File …</translation>
        </message>
        <message>
            <source>Dateisystem unterstützt keine Klone. Normale Sicherung bei gestoppter VM …</source>
            <translation>The file system cannot clone. Copying with the VM stopped …</translation>
        </message>
        <message>
            <source>Datendisk bei Ersterstellung: %1 GiB</source>
            <translation>Data disk when first created: %1 GiB</translation>
        </message>
        <message>
            <source>Datendisk konnte nicht erstellt werden.</source>
            <translation>The data disk could not be created.</translation>
        </message>
        <message>
            <source>Deaktiviert</source>
            <translation>Off</translation>
        </message>
        <message>
            <source>Defekt</source>
            <translation>Dead</translation>
        </message>
        <message>
            <source>Den IP-Bereich als ausgerichtetes CIDR-Netz innerhalb des Subnetzes eingeben; /32 erlaubt eine einzelne Adresse.</source>
            <translation>Enter the IP range as an aligned CIDR network inside the subnet; /32 allows a single address.</translation>
        </message>
        <message>
            <source>Der App-Datenordner konnte nicht geöffnet werden.</source>
            <translation>The app's data folder could not be opened.</translation>
        </message>
        <message>
            <source>Der Befehl muss mit docker run beginnen.</source>
            <translation>The command must begin with docker run.</translation>
        </message>
        <message>
            <source>Der Containername ist bereits vergeben.</source>
            <translation>That container name is taken already.</translation>
        </message>
        <message>
            <source>Der Dienst für Ordnerfreigaben (virtiofsd) wurde beendet; die Mac-Ordner sind in der VM nicht mehr erreichbar.</source>
            <translation>The folder sharing service (virtiofsd) has ended; the host folders can no longer be reached in the VM.</translation>
        </message>
        <message>
            <source>Der Dienst für Ordnerfreigaben antwortet nicht.</source>
            <translation>The folder sharing service does not answer.</translation>
        </message>
        <message>
            <source>Der Dienst für Ordnerfreigaben läuft nicht mehr.</source>
            <translation>The folder sharing service is no longer running.</translation>
        </message>
        <message>
            <source>Der Ordner enthält kein Container-Backup.</source>
            <translation>The folder holds no container backup.</translation>
        </message>
        <message>
            <source>Der Ordner enthält kein Volume-Backup.</source>
            <translation>The folder holds no volume backup.</translation>
        </message>
        <message>
            <source>Der Stand vor der automatischen Basisimage-Aktualisierung wurde wiederhergestellt.</source>
            <translation>The state before the automatic base image update was restored.</translation>
        </message>
        <message>
            <source>Der Updateserver hat keine gültige Antwort geliefert.</source>
            <translation>The update server did not give a valid answer.</translation>
        </message>
        <message>
            <source>Der ausgewählte Build-Eintrag und seine gespeicherten Logs werden gelöscht. Images und Container bleiben erhalten.</source>
            <translation>The selected build entry and its stored logs will be deleted. Images and containers are kept.</translation>
        </message>
        <message>
            <source>Der neue Volume-Name existiert bereits.</source>
            <translation>The new volume name exists already.</translation>
        </message>
        <message>
            <source>Derzeit nicht verfügbar</source>
            <translation>Currently unavailable</translation>
        </message>
        <message>
            <source>Details</source>
            <translation>Details</translation>
        </message>
        <message>
            <source>Details / Ausgabe</source>
            <translation>Details / Output</translation>
        </message>
        <message>
            <source>Details / Nutzung</source>
            <translation>Details / Usage</translation>
        </message>
        <message>
            <source>Details, Ports und Mounts</source>
            <translation>Details, Ports and Mounts</translation>
        </message>
        <message>
            <source>Deutsch</source>
            <translation>Deutsch</translation>
        </message>
        <message>
            <source>Die Auswahl gilt nur für neue Container und Netzwerke. Bestehende werden nicht umgestellt. IPv6 benötigt ein geeignetes Netzwerk; Host-Netzwerke teilen die VM-Anbindung. Beim Deaktivieren bleiben bestehende IPv6-Verbindungen erhalten.</source>
            <translation>The choice applies only to new containers and networks. Existing ones are not changed. IPv6 needs a suitable network; host networks share the VM's connection. Switching it off keeps existing IPv6 connections.</translation>
        </message>
        <message>
            <source>Die Auswahl wird bei laufender VM gesichert. Container-Backups enthalten ihr Image. Netzwerke werden als JSON exportiert.</source>
            <translation>The selection is backed up while the VM runs. Container backups include their image. Networks are exported as JSON.</translation>
        </message>
        <message>
            <source>Die Automatik gilt getrennt für /Users und /Volumes. Im jeweils deaktivierten Bereich sind nur manuelle Freigaben erlaubt. Automatisch hinzugefügte Freigaben dieses Bereichs werden beim Deaktivieren entfernt. Zum Umschalten die VM stoppen. Vorhandene Freigaben aus älteren Versionen bleiben als manuelle Freigaben erhalten.</source>
            <translation>Automatic sharing applies to /Users and /Volumes separately. Where it is switched off, only manual shares are allowed. Shares of that area that were added automatically are removed when it is switched off. Stop the VM to switch it. Shares from older versions stay as manual shares.</translation>
        </message>
        <message>
            <source>Die Datei „%1“ ist kein gültiger UTF-8-Text.</source>
            <translation>The file “%1” is not valid UTF-8 text.</translation>
        </message>
        <message>
            <source>Die Daten werden in ein neues Volume kopiert und geprüft. Erst danach wird das alte Volume gelöscht. Dafür wird bei Bedarf debian:bookworm-slim heruntergeladen und zusätzlicher Speicherplatz benötigt.</source>
            <translation>The data is copied into a new volume and verified. Only then is the old volume deleted. This downloads debian:bookworm-slim if needed and takes additional disk space.</translation>
        </message>
        <message>
            <source>Die Instanz-Sperre %1 kann nicht geöffnet werden.</source>
            <translation>The instance lock %1 cannot be opened.</translation>
        </message>
        <message>
            <source>Die Planung läuft, solange die Menüleisten-App geöffnet ist. Verpasste Termine werden nachgeholt, sobald die Runtime frei ist. Die Versionsaufbewahrung zählt automatische und manuelle Sicherungen. Ältere Versionen werden nach einer erfolgreichen Sicherung entfernt.</source>
            <translation>Backups are scheduled while the app is running. Missed backups are made up for as soon as the runtime is free. The versions kept include automatic and manual backups. Older versions are removed after a successful backup.</translation>
        </message>
        <message>
            <source>Die Sicherung hat ein ungültiges Format.</source>
            <translation>The backup is not in a valid format.</translation>
        </message>
        <message>
            <source>Die Updateinformationen sind ungültig.</source>
            <translation>The update information is invalid.</translation>
        </message>
        <message>
            <source>Die Updateinformationen sind zu gross.</source>
            <translation>The update information is too large.</translation>
        </message>
        <message>
            <source>Die VM bleibt gestoppt. Eine vorhandene Sicherheitssicherung kann unter Runtime wiederhergestellt werden.</source>
            <translation>The VM stays stopped. An existing safety snapshot can be restored under Runtime.</translation>
        </message>
        <message>
            <source>Die VM hat kein Konsolenprotokoll.</source>
            <translation>The VM has no console log.</translation>
        </message>
        <message>
            <source>Die VM hat keine Systemdisk.</source>
            <translation>The VM has no system disk.</translation>
        </message>
        <message>
            <source>Die VM hat noch keine IPv4-Adresse. Unter Runtime die Netzwerkverbindung prüfen.</source>
            <translation>The VM has no IPv4 address yet. Check the network connection under Runtime.</translation>
        </message>
        <message>
            <source>Die VM hat noch keine IPv6-Adresse. Unter Runtime die Netzwerkverbindung prüfen.</source>
            <translation>The VM has no IPv6 address yet. Check the network connection under Runtime.</translation>
        </message>
        <message>
            <source>Die VM kann nicht an die Bridge %1 angebunden werden: %2. Dafür muss %3 mit Root-Rechten laufen (setuid root), und /etc/qemu/bridge.conf muss die Zeile „allow %1“ enthalten.</source>
            <translation>The VM cannot be attached to the bridge %1: %2. For that, %3 must run with root rights (setuid root), and /etc/qemu/bridge.conf must hold the line “allow %1”.</translation>
        </message>
        <message>
            <source>Die VM konnte nicht starten: </source>
            <translation>The VM could not start: </translation>
        </message>
        <message>
            <source>Die VM läuft bereits.</source>
            <translation>The VM is running already.</translation>
        </message>
        <message>
            <source>Die VM läuft nicht.</source>
            <translation>The VM is not running.</translation>
        </message>
        <message>
            <source>Die VM wird für eine Sicherung beider Datenträger gestoppt. Danach werden Docker-Pakete aus dem Alpine-Repository aktualisiert und zuvor laufende Container gestartet. Die Sicherung benötigt zusätzlichen Speicher, sobald Daten verändert werden.</source>
            <translation>The VM is stopped to back up both disks. Then the Docker packages are updated from the distribution's repository and the containers that were running are started. The backup needs extra space as soon as data changes.</translation>
        </message>
        <message>
            <source>Die VM wird gestoppt. Systemdisk und Docker-Datendisk werden auf den Sicherungsstand zurückgesetzt. Spätere Änderungen an Containern, Images und Volumes sind danach nicht im aktiven Stand enthalten. Mac-Freigaben werden nicht zurückgesetzt.</source>
            <translation>The VM is stopped. The system disk and the Docker data disk are reset to the backup. Later changes to containers, images and volumes are then no longer in the active state. Host folder shares are not reset.</translation>
        </message>
        <message>
            <source>Die VM wird gestoppt; nach dem nächsten Start sind die Ordner wieder erreichbar.</source>
            <translation>The VM is being stopped; after the next start the folders can be reached again.</translation>
        </message>
        <message>
            <source>Die VM wurde gestoppt; nach dem nächsten Start sind die Ordner wieder erreichbar.</source>
            <translation>The VM was stopped; after the next start the folders can be reached again.</translation>
        </message>
        <message>
            <source>Die Wiederherstellungssicherung ist unvollständig.</source>
            <translation>The recovery backup is incomplete.</translation>
        </message>
        <message>
            <source>Die automatische Wiederherstellung ist fehlgeschlagen. Die Rückfallsicherung bleibt im App-Datenordner erhalten.</source>
            <translation>The automatic recovery failed. The fallback backup stays in the app's data folder.</translation>
        </message>
        <message>
            <source>Die installierte Buildnummer ist ungültig.</source>
            <translation>The installed build number is invalid.</translation>
        </message>
        <message>
            <source>Die mitgelieferte Docker CLI fehlt. Bitte die vollständige Quillbarrow-App verwenden.</source>
            <translation>The bundled Docker command-line tool is missing. Please use the complete Quillbarrow app.</translation>
        </message>
        <message>
            <source>Die neue Sprache wird beim nächsten App-Start verwendet. Bitte die App beenden und erneut öffnen. Dabei wird auch die VM gestoppt und wieder gestartet.</source>
            <translation>The new language is used from the next start of the app. Please quit the app and open it again. This also stops the VM and starts it again.</translation>
        </message>
        <message>
            <source>Diese Runtime wird bereits von einem anderen App-Prozess verwendet.</source>
            <translation>This runtime is already in use by another app process.</translation>
        </message>
        <message>
            <source>Diese Sicherung enthält Volume-Archive. Bitte die TAR-Dateien über Volume importieren öffnen.</source>
            <translation>This backup holds volume archives. Please open its TAR files with Import volume.</translation>
        </message>
        <message>
            <source>Diese Sicherung enthält ausgewählte Docker-Ressourcen. Wähle den passenden Wiederherstellungsbutton für die Dateien oder Ordner in der Sicherung.</source>
            <translation>This backup holds selected Docker resources. Use the matching restore button for the files or folders in the backup.</translation>
        </message>
        <message>
            <source>Dieser Befehl benötigt interaktive Eingabe (-i/-t). Bitte „Im Terminal starten“ verwenden.</source>
            <translation>This command needs interactive input (-i/-t). Please use “Start in Terminal”.</translation>
        </message>
        <message>
            <source>Dieser Ordner überschneidet sich mit einer bestehenden Freigabe.</source>
            <translation>This folder overlaps an existing share.</translation>
        </message>
        <message>
            <source>Dieser Port ist nicht als TCP-Port für den Mac erreichbar. Nur veröffentlichte Ports öffnen; Loopback-Bindings gelten innerhalb der VM.</source>
            <translation>This port cannot be reached from the host as a TCP port. Open only published ports; loopback bindings apply inside the VM.</translation>
        </message>
        <message>
            <source>Dieser Port ist nur an die Loopback-Adresse der VM gebunden.</source>
            <translation>This port is bound only to the VM's loopback address.</translation>
        </message>
        <message>
            <source>Dieser Startdialog unterstützt docker compose … up. Andere Compose-Aktionen sind im Terminal verfügbar.</source>
            <translation>This dialog starts docker compose … up. Other Compose actions are available in the terminal.</translation>
        </message>
        <message>
            <source>Direkte Bridge über Virtualization.framework. Die VM erhält eine eigene LAN-IP. Veröffentlichte Ports sind über die VM-IP erreichbar. Für diese Verbindung ist kein Netzwerkhelfer erforderlich.</source>
            <translation>Direct bridge to the host's network adapter. The VM gets its own LAN IP. Published ports are reached at the VM's IP. This connection needs no network helper.</translation>
        </message>
        <message>
            <source>Direkte Container-IP</source>
            <translation>Direct container IP</translation>
        </message>
        <message>
            <source>Docker CLI (Exit %1):
</source>
            <translation>Docker CLI (exit %1):
</translation>
        </message>
        <message>
            <source>Docker Engine</source>
            <translation>Docker Engine</translation>
        </message>
        <message>
            <source>Docker Engine aktualisieren …</source>
            <translation>Update Docker Engine …</translation>
        </message>
        <message>
            <source>Docker Engine aktualisieren?</source>
            <translation>Update the Docker Engine?</translation>
        </message>
        <message>
            <source>Docker erstellt das Netzwerk mit gleichem Treiber, Subnetz und denselben Optionen neu. Die Netzwerk-ID ändert sich. Nur unbenutzte Netzwerke können umbenannt werden, auch gestoppte Container dürfen nicht verbunden sein.</source>
            <translation>Docker creates the network again with the same driver, subnet and options. The network ID changes. Only unused networks can be renamed; not even stopped containers may be connected.</translation>
        </message>
        <message>
            <source>Docker run</source>
            <translation>Docker run</translation>
        </message>
        <message>
            <source>Docker update failed</source>
            <translation>Docker update failed</translation>
        </message>
        <message>
            <source>Docker wird aktualisiert …</source>
            <translation>Updating Docker …</translation>
        </message>
        <message>
            <source>Docker wurde aktualisiert. Die Wiederherstellungssicherung bleibt erhalten.</source>
            <translation>Docker was updated. The recovery backup is kept.</translation>
        </message>
        <message>
            <source>Docker wurde nicht rechtzeitig bereit.</source>
            <translation>Docker did not become ready in time.</translation>
        </message>
        <message>
            <source>Docker-Befehl beendet. Dieses Terminal verwendet weiterhin Quillbarrow.</source>
            <translation>Docker command finished. This terminal keeps using Quillbarrow.</translation>
        </message>
        <message>
            <source>Docker-Befehl oder Compose-Inhalt</source>
            <translation>Docker command or Compose content</translation>
        </message>
        <message>
            <source>Docker-Netzwerk: </source>
            <translation>Docker network: </translation>
        </message>
        <message>
            <source>Docker-Pakete sind aktuell.</source>
            <translation>The Docker packages are up to date.</translation>
        </message>
        <message>
            <source>Docker-Socket</source>
            <translation>Docker socket</translation>
        </message>
        <message>
            <source>Docker-Standardnetzwerke können nicht gelöscht werden.</source>
            <translation>Docker's default networks cannot be deleted.</translation>
        </message>
        <message>
            <source>Docker-Terminal öffnen</source>
            <translation>Open Docker terminal</translation>
        </message>
        <message>
            <source>Docker-Update fehlgeschlagen. Die Sicherung kann über Wiederherstellen zurückgespielt werden.</source>
            <translation>The Docker update failed. The backup can be put back with Restore.</translation>
        </message>
        <message>
            <source>Docker-Updates werden geprüft …</source>
            <translation>Checking for Docker updates …</translation>
        </message>
        <message>
            <source>Docker-Volume</source>
            <translation>Docker volume</translation>
        </message>
        <message>
            <source>Download öffnen</source>
            <translation>Open Download</translation>
        </message>
        <message>
            <source>Downloadadressen sind nur auf %1 und dessen Subdomains über HTTPS erlaubt.</source>
            <translation>Download addresses are allowed only on %1 and its subdomains, over HTTPS.</translation>
        </message>
        <message>
            <source>Ein</source>
            <translation>On</translation>
        </message>
        <message>
            <source>Ein Anführungszeichen ist nicht geschlossen.</source>
            <translation>A quotation mark is not closed.</translation>
        </message>
        <message>
            <source>Ein Netzwerk mit diesem Namen existiert bereits.</source>
            <translation>A network with this name exists already.</translation>
        </message>
        <message>
            <source>Ein anderer Docker-Context namens quillbarrow existiert bereits. Bitte diesen im Terminal umbenennen; er wird nicht überschrieben.</source>
            <translation>Another Docker context named quillbarrow exists already. Please rename it in a terminal; it is not overwritten.</translation>
        </message>
        <message>
            <source>Ein ausgerichtetes IPv6-Subnetz als CIDR eingeben.</source>
            <translation>Enter an aligned IPv6 subnet in CIDR form.</translation>
        </message>
        <message>
            <source>Eine freie Adresse im Netz des Adapters wählen. Ein Gateway wird für IPv4-Ziele außerhalb des Subnetzes benötigt. Leeres DNS übernimmt die beim Start erhaltenen DNS-Server.</source>
            <translation>Choose a free address in the adapter's network. A gateway is needed for IPv4 destinations outside the subnet. An empty DNS uses the DNS servers received at start.</translation>
        </message>
        <message>
            <source>Eine vorhandene Sicherheitssicherung kann unter Runtime wiederhergestellt werden.</source>
            <translation>An existing safety snapshot can be restored under Runtime.</translation>
        </message>
        <message>
            <source>Eingabe</source>
            <translation>Input</translation>
        </message>
        <message>
            <source>Einheit</source>
            <translation>Unit</translation>
        </message>
        <message>
            <source>Einzelbackup abgeschlossen.</source>
            <translation>Individual backup finished.</translation>
        </message>
        <message>
            <source>Einzelbackups laufen bei gestarteter VM. Verpasste Sicherungen werden nachgeholt. Die Archive bleiben im gewählten Zielordner.</source>
            <translation>Individual backups run while the VM is running. Missed backups are made up for. The archives stay in the chosen destination folder.</translation>
        </message>
        <message>
            <source>Einzelne Backup-Pläne</source>
            <translation>Individual Backup Plans</translation>
        </message>
        <message>
            <source>English</source>
            <translation>English</translation>
        </message>
        <message>
            <source>Entfernen</source>
            <translation>Remove</translation>
        </message>
        <message>
            <source>Entfernt nur den Zielpfad und deaktiviert den Zeitplan. Vorhandene Backups bleiben erhalten.</source>
            <translation>Removes only the destination path and turns the schedule off. Existing backups are kept.</translation>
        </message>
        <message>
            <source>Erfolgreich (Exit 0)</source>
            <translation>Succeeded (exit 0)</translation>
        </message>
        <message>
            <source>Erhöhen</source>
            <translation>Increase</translation>
        </message>
        <message>
            <source>Erstellen</source>
            <translation>Create</translation>
        </message>
        <message>
            <source>Erstellen / herunterladen</source>
            <translation>Create / Pull</translation>
        </message>
        <message>
            <source>Erstellt</source>
            <translation>Created</translation>
        </message>
        <message>
            <source>Fehlende Mac-Freigaben:
</source>
            <translation>Missing host shares:
</translation>
        </message>
        <message>
            <source>Fehlende Mac-Ordner automatisch freigeben</source>
            <translation>Share missing host folders automatically</translation>
        </message>
        <message>
            <source>Fehlgeschlagen</source>
            <translation>Failed</translation>
        </message>
        <message>
            <source>Fehlgeschlagen (Exit %1)</source>
            <translation>Failed (exit %1)</translation>
        </message>
        <message>
            <source>Fortfahren</source>
            <translation>Continue</translation>
        </message>
        <message>
            <source>Freie Pfade werden direkt im VM-Root eingebunden. Bei Konflikten mit Linux-Systemordnern oder vorhandenen VM-Pfaden wird /macos vorangestellt, zum Beispiel /macos/var.</source>
            <translation>Free paths are mounted directly in the VM's root. Where a path conflicts with a Linux system folder or an existing VM path, /macos is put in front of it, for example /macos/var.</translation>
        </message>
        <message>
            <source>Freigabe fehlt: </source>
            <translation>Share missing: </translation>
        </message>
        <message>
            <source>Freigabe konnte nicht eingerichtet werden: </source>
            <translation>The share could not be set up: </translation>
        </message>
        <message>
            <source>Freigegebene Mac-Ordner verwenden freie Pfade im VM-Verzeichnisbaum. Konfliktpfade liegen unter /macos. Der tatsächliche VM-Pfad wird nach dem Start angezeigt. Änderungen an bestehenden Freigaben bitte bei gestoppter VM vornehmen.</source>
            <translation>Shared host folders use free paths in the VM's folder tree. Conflicting paths lie below /macos. The actual VM path is shown after the start. Please change existing shares while the VM is stopped.</translation>
        </message>
        <message>
            <source>Für Finder-Zugriff bitte die VM stoppen und unter Runtime das enthaltene Basisimage aktualisieren. Die Docker-Daten bleiben erhalten.</source>
            <translation>For access from the file manager, stop the VM and update to the included base image under Runtime. The Docker data is kept.</translation>
        </message>
        <message>
            <source>Für Gateway oder IP-Bereich zuerst ein Subnetz angeben.</source>
            <translation>Enter a subnet first for a gateway or an IP range.</translation>
        </message>
        <message>
            <source>Für IPv6-Gateway oder IP-Bereich sowie Macvlan/IPvlan ein IPv6-Subnetz angeben.</source>
            <translation>Enter an IPv6 subnet for an IPv6 gateway or IP range, and for macvlan/ipvlan.</translation>
        </message>
        <message>
            <source>Für Macvlan bitte unter Runtime das Basisimage aktualisieren.</source>
            <translation>For macvlan, please update the base image under Runtime.</translation>
        </message>
        <message>
            <source>Für Ordnerfreigaben braucht der Benutzer untergeordnete IDs in /etc/subuid und /etc/subgid. Bitte als Administrator ausführen: </source>
            <translation>Folder shares need subordinate IDs for the user in /etc/subuid and /etc/subgid. Please run as administrator: </translation>
        </message>
        <message>
            <source>Für Paketupdates zuerst unter Runtime das Basisimage aktualisieren. Die Docker-Daten bleiben dabei erhalten.</source>
            <translation>For package updates, first update the base image under Runtime. The Docker data is kept.</translation>
        </message>
        <message>
            <source>Für automatische Mac-Bind-Mounts aus allen Docker-Tools bitte unter Runtime das Basisimage aktualisieren.</source>
            <translation>For automatic host bind mounts from every Docker tool, please update the base image under Runtime.</translation>
        </message>
        <message>
            <source>Für diese App-Version bitte unter Runtime das Basisimage aktualisieren.</source>
            <translation>For this version of the app, please update the base image under Runtime.</translation>
        </message>
        <message>
            <source>Für macvlan/ipvlan eine Linux-Schnittstelle und ein IPv4-Subnetz angeben.</source>
            <translation>For macvlan/ipvlan, enter a Linux interface and an IPv4 subnet.</translation>
        </message>
        <message>
            <source>Für weitere Freigaben zuerst das Basisimage aktualisieren.</source>
            <translation>Update the base image first to add more shares.</translation>
        </message>
        <message>
            <source>Gastdienst</source>
            <translation>Guest service</translation>
        </message>
        <message>
            <source>Gastdienst nicht bereit. Bitte VM-Konsole prüfen.</source>
            <translation>The guest service is not ready. Please check the VM console.</translation>
        </message>
        <message>
            <source>Gastport nicht erreichbar: </source>
            <translation>Guest port not reachable: </translation>
        </message>
        <message>
            <source>Gaststatus</source>
            <translation>Guest status</translation>
        </message>
        <message>
            <source>Gaststatus und IP-Adressen</source>
            <translation>Guest status and IP addresses</translation>
        </message>
        <message>
            <source>Gateway (optional)</source>
            <translation>Gateway (optional)</translation>
        </message>
        <message>
            <source>Gemeinsamer Backup-Plan</source>
            <translation>Shared backup plan</translation>
        </message>
        <message>
            <source>Gesamten Docker-Zustand ersetzen? Vorher wird eine Sicherheitssicherung erstellt. Externe Mac-Ordner werden nicht wiederhergestellt.</source>
            <translation>Replace the entire Docker state? A safety backup is made first. External host folders are not restored.</translation>
        </message>
        <message>
            <source>Gestoppt</source>
            <translation>Stopped</translation>
        </message>
        <message>
            <source>Gestoppte Container</source>
            <translation>Stopped Containers</translation>
        </message>
        <message>
            <source>Grösse</source>
            <translation>Size</translation>
        </message>
        <message>
            <source>Gültige IPv4-Adresse, Präfix 1–30 und optional Gateway/DNS als IPv4 eingeben.</source>
            <translation>Enter a valid IPv4 address, a prefix from 1 to 30 and optionally a gateway and DNS as IPv4.</translation>
        </message>
        <message>
            <source>Gültige IPv6-Adresse, Präfix 1–128 und optional Gateway/DNS als IPv6 eingeben.</source>
            <translation>Enter a valid IPv6 address, a prefix from 1 to 128 and optionally a gateway and DNS as IPv6.</translation>
        </message>
        <message>
            <source>Hart stoppen</source>
            <translation>Force stop</translation>
        </message>
        <message>
            <source>Hart stoppen …</source>
            <translation>Force stop …</translation>
        </message>
        <message>
            <source>Hier ist docker run vorgesehen. Compose hat einen eigenen Eingabemodus.</source>
            <translation>This field takes docker run. Compose has a mode of its own.</translation>
        </message>
        <message>
            <source>Hinzufügen</source>
            <translation>Add</translation>
        </message>
        <message>
            <source>ID: </source>
            <translation>ID: </translation>
        </message>
        <message>
            <source>IP-Bereich (CIDR, optional)</source>
            <translation>IP range (CIDR, optional)</translation>
        </message>
        <message>
            <source>IPv4-Adresse</source>
            <translation>IPv4 address</translation>
        </message>
        <message>
            <source>IPv4-Adressen, durch Komma getrennt</source>
            <translation>IPv4 addresses, separated by commas</translation>
        </message>
        <message>
            <source>IPv4-DNS (optional)</source>
            <translation>IPv4 DNS (optional)</translation>
        </message>
        <message>
            <source>IPv4-Gateway (optional)</source>
            <translation>IPv4 gateway (optional)</translation>
        </message>
        <message>
            <source>IPv4-Konfiguration</source>
            <translation>IPv4 configuration</translation>
        </message>
        <message>
            <source>IPv4-Präfix: /%1</source>
            <translation>IPv4 prefix: /%1</translation>
        </message>
        <message>
            <source>IPv4-Subnetz (CIDR)</source>
            <translation>IPv4 subnet (CIDR)</translation>
        </message>
        <message>
            <source>IPv6 aktivieren</source>
            <translation>Enable IPv6</translation>
        </message>
        <message>
            <source>IPv6 für neue Container und Netzwerke</source>
            <translation>IPv6 for new containers and networks</translation>
        </message>
        <message>
            <source>IPv6 kann bei manchen Containern Verbindungsprobleme verursachen.</source>
            <translation>IPv6 can cause connection problems with some containers.</translation>
        </message>
        <message>
            <source>IPv6-Adresse</source>
            <translation>IPv6 address</translation>
        </message>
        <message>
            <source>IPv6-DNS (optional)</source>
            <translation>IPv6 DNS (optional)</translation>
        </message>
        <message>
            <source>IPv6-Gateway (optional)</source>
            <translation>IPv6 gateway (optional)</translation>
        </message>
        <message>
            <source>IPv6-Gateway muss innerhalb des Subnetzes liegen.</source>
            <translation>The IPv6 gateway must lie inside the subnet.</translation>
        </message>
        <message>
            <source>IPv6-IP-Bereich (optional)</source>
            <translation>IPv6 IP range (optional)</translation>
        </message>
        <message>
            <source>IPv6-IP-Bereich muss innerhalb des Subnetzes liegen.</source>
            <translation>The IPv6 IP range must lie inside the subnet.</translation>
        </message>
        <message>
            <source>IPv6-Konfiguration</source>
            <translation>IPv6 configuration</translation>
        </message>
        <message>
            <source>IPv6-Präfix: /%1</source>
            <translation>IPv6 prefix: /%1</translation>
        </message>
        <message>
            <source>IPv6-Subnetz (CIDR, optional bei Bridge)</source>
            <translation>IPv6 subnet (CIDR, optional for bridge)</translation>
        </message>
        <message>
            <source>IPvlan-Modus</source>
            <translation>IPvlan mode</translation>
        </message>
        <message>
            <source>Im Finder öffnen</source>
            <translation>Open in file manager</translation>
        </message>
        <message>
            <source>Im Terminal gestartet</source>
            <translation>Started in the terminal</translation>
        </message>
        <message>
            <source>Im Terminal starten</source>
            <translation>Start in Terminal</translation>
        </message>
        <message>
            <source>Image</source>
            <translation>Image</translation>
        </message>
        <message>
            <source>Image %1 löschen?</source>
            <translation>Delete image %1?</translation>
        </message>
        <message>
            <source>Image herunterladen</source>
            <translation>Pull Image</translation>
        </message>
        <message>
            <source>Image: </source>
            <translation>Image: </translation>
        </message>
        <message>
            <source>Images</source>
            <translation>Images</translation>
        </message>
        <message>
            <source>Images werden wiederhergestellt …</source>
            <translation>Restoring images …</translation>
        </message>
        <message>
            <source>Images wiederhergestellt.</source>
            <translation>Images restored.</translation>
        </message>
        <message>
            <source>Images: </source>
            <translation>Images: </translation>
        </message>
        <message>
            <source>Importieren</source>
            <translation>Import</translation>
        </message>
        <message>
            <source>Installiert: </source>
            <translation>Installed: </translation>
        </message>
        <message>
            <source>Installierte Docker-Contexts werden angeboten. Die gewählte Runtime muss laufen. Neue Terminals verwenden die Auswahl; DOCKER_HOST, DOCKER_CONTEXT oder DOCKER_CONFIG können sie überschreiben. Die App verwaltet weiterhin ihre eigene VM.</source>
            <translation>The installed Docker contexts are offered. The chosen runtime must be running. New terminals use the choice; DOCKER_HOST, DOCKER_CONTEXT or DOCKER_CONFIG can override it. The app keeps managing its own VM.</translation>
        </message>
        <message>
            <source>Installierte Version</source>
            <translation>Installed version</translation>
        </message>
        <message>
            <source>Interne Container-IP</source>
            <translation>Internal container IP</translation>
        </message>
        <message>
            <source>Internes Netzwerk</source>
            <translation>Internal network</translation>
        </message>
        <message>
            <source>Internes Netzwerk ohne externen Zugriff</source>
            <translation>Internal network without external access</translation>
        </message>
        <message>
            <source>Intervall</source>
            <translation>Interval</translation>
        </message>
        <message>
            <source>Ja</source>
            <translation>Yes</translation>
        </message>
        <message>
            <source>Jetzt sichern</source>
            <translation>Back Up Now</translation>
        </message>
        <message>
            <source>Kein Display (DISPLAY und WAYLAND_DISPLAY sind leer): Quillbarrow läuft ohne Fenster, Meldungen erscheinen hier.</source>
            <translation>No display (DISPLAY and WAYLAND_DISPLAY are empty): Quillbarrow runs without windows, and its messages appear here.</translation>
        </message>
        <message>
            <source>Kein Terminalprogramm gefunden. Bitte eines installieren oder TERMINAL setzen.</source>
            <translation>No terminal emulator found. Please install one, or set TERMINAL.</translation>
        </message>
        <message>
            <source>Keine Freigaben gemountet</source>
            <translation>No shares mounted</translation>
        </message>
        <message>
            <source>Keine IP-Adresse zugewiesen</source>
            <translation>No IP address assigned</translation>
        </message>
        <message>
            <source>Keine Wiederherstellungssicherung vorhanden.</source>
            <translation>There is no recovery backup.</translation>
        </message>
        <message>
            <source>Keine gestoppten Container</source>
            <translation>No Stopped Containers</translation>
        </message>
        <message>
            <source>Keine laufenden Container</source>
            <translation>No Running Containers</translation>
        </message>
        <message>
            <source>Keine neue App-Version</source>
            <translation>No New App Version</translation>
        </message>
        <message>
            <source>Keine passenden Backups</source>
            <translation>No matching backups</translation>
        </message>
        <message>
            <source>Keiner</source>
            <translation>None</translation>
        </message>
        <message>
            <source>Keines</source>
            <translation>None</translation>
        </message>
        <message>
            <source>Klonkopie wird gespeichert und geprüft …</source>
            <translation>Saving and verifying the clone …</translation>
        </message>
        <message>
            <source>Konsole: </source>
            <translation>Console: </translation>
        </message>
        <message>
            <source>L3/L3S benötigt passende Routen im übergeordneten Netzwerk.</source>
            <translation>L3/L3S needs matching routes in the parent network.</translation>
        </message>
        <message>
            <source>Laufende Container</source>
            <translation>Running Containers</translation>
        </message>
        <message>
            <source>Laufende Container werden zuerst gestoppt.</source>
            <translation>Running containers are stopped first.</translation>
        </message>
        <message>
            <source>Leer lassen für die automatische MAC-Adresse. Änderungen gelten ab dem nächsten VM-Start.</source>
            <translation>Leave empty for the automatic MAC address. Changes apply from the next VM start.</translation>
        </message>
        <message>
            <source>Legt einen neuen Container an. Importiere fehlende Volumes zuerst mit ihrem ursprünglichen Namen. Verwende nur vertrauenswürdige Sicherungen.</source>
            <translation>Creates a new container. Import missing volumes first, under their original names. Use only backups you trust.</translation>
        </message>
        <message>
            <source>Lesen</source>
            <translation>Read</translation>
        </message>
        <message>
            <source>Lesen und Schreiben</source>
            <translation>Read and write</translation>
        </message>
        <message>
            <source>Letzte App-Updateprüfung</source>
            <translation>Last App Update Check</translation>
        </message>
        <message>
            <source>Letzte vollständige Aktualisierung</source>
            <translation>Last complete refresh</translation>
        </message>
        <message>
            <source>Linux fährt noch herunter. Konsole prüfen oder ausdrücklich hart stoppen.</source>
            <translation>Linux is still shutting down. Check the console, or stop it hard.</translation>
        </message>
        <message>
            <source>Linux hat sich beendet, bevor der Gastdienst lief.</source>
            <translation>Linux ended before the guest service ran.</translation>
        </message>
        <message>
            <source>Linux-Basisimage konnte nicht entpackt werden.</source>
            <translation>The Linux base image could not be unpacked.</translation>
        </message>
        <message>
            <source>Linux-Basisimage wird eingerichtet …</source>
            <translation>Setting up the Linux base image …</translation>
        </message>
        <message>
            <source>Linux-Schnittstelle (Parent)</source>
            <translation>Linux interface (parent)</translation>
        </message>
        <message>
            <source>Linux-VM</source>
            <translation>Linux VM</translation>
        </message>
        <message>
            <source>Linux-VM-Terminal öffnen</source>
            <translation>Open Linux VM terminal</translation>
        </message>
        <message>
            <source>Linux/Docker starten ...</source>
            <translation>Starting Linux and Docker ...</translation>
        </message>
        <message>
            <source>Logs</source>
            <translation>Logs</translation>
        </message>
        <message>
            <source>Lokale APFS-Klonkopie wird erstellt …</source>
            <translation>Making a local clone …</translation>
        </message>
        <message>
            <source>Lokaler Socket konnte nicht geöffnet werden: </source>
            <translation>The local socket could not be opened: </translation>
        </message>
        <message>
            <source>Lädt …</source>
            <translation>Loading …</translation>
        </message>
        <message>
            <source>Läuft</source>
            <translation>Running</translation>
        </message>
        <message>
            <source>Läuft …</source>
            <translation>Running …</translation>
        </message>
        <message>
            <source>Löschen</source>
            <translation>Delete</translation>
        </message>
        <message>
            <source>Löschen …</source>
            <translation>Delete …</translation>
        </message>
        <message>
            <source>Löschen?</source>
            <translation>Delete?</translation>
        </message>
        <message>
            <source>Mac-Bind fehlt: %1. Bitte die Datei oder den Ordner zuerst auf dem Mac erstellen.</source>
            <translation>Host bind missing: %1. Please create the file or folder on the host first.</translation>
        </message>
        <message>
            <source>Mac-Bind-Pfad enthält ein Nullzeichen.</source>
            <translation>The host bind path contains a null character.</translation>
        </message>
        <message>
            <source>Mac-Bind-Pfad verlässt /Users oder /Volumes.</source>
            <translation>The host bind path leaves /Users or /Volumes.</translation>
        </message>
        <message>
            <source>Mac-Freigaben</source>
            <translation>Host Shares</translation>
        </message>
        <message>
            <source>Mac-Freigaben eingerichtet:</source>
            <translation>Host shares set up:</translation>
        </message>
        <message>
            <source>Mac-IPv4</source>
            <translation>Host IPv4</translation>
        </message>
        <message>
            <source>Mac-IPv4: </source>
            <translation>Host IPv4: </translation>
        </message>
        <message>
            <source>Mac-IPv6</source>
            <translation>Host IPv6</translation>
        </message>
        <message>
            <source>Mac-Ordner</source>
            <translation>Host folder</translation>
        </message>
        <message>
            <source>Mac-Ordner hinzufügen …</source>
            <translation>Add host folder …</translation>
        </message>
        <message>
            <source>Macvlan benötigt eine Bridge-Anbindung. Aktuell ist kein Bridge-Adapter verfügbar.</source>
            <translation>Macvlan needs bridged networking. No bridge adapter is available at the moment.</translation>
        </message>
        <message>
            <source>Macvlan benötigt eine Bridge-Anbindung. Wähle einen Netzwerkadapter. Beim Wechsel wird die VM mit allen Containern gestoppt und neu gestartet. Danach den Container oder Befehl erneut starten.</source>
            <translation>Macvlan needs bridged networking. Choose a network adapter. Switching stops the VM with all containers and starts it again. Then start the container or command again.</translation>
        </message>
        <message>
            <source>Macvlan ist nur mit Bridge-Anbindung verfügbar.</source>
            <translation>Macvlan is only available with a bridged connection.</translation>
        </message>
        <message>
            <source>Manuell</source>
            <translation>Manual</translation>
        </message>
        <message>
            <source>Manuell auswählen …</source>
            <translation>Choose manually …</translation>
        </message>
        <message>
            <source>Migration nicht abgeschlossen. Das neue Volume bleibt zur Prüfung erhalten: </source>
            <translation>The migration did not finish. The new volume is kept for inspection: </translation>
        </message>
        <message>
            <source>Migrieren und umbenennen</source>
            <translation>Migrate and Rename</translation>
        </message>
        <message>
            <source>Mit HTTP öffnen</source>
            <translation>Open with HTTP</translation>
        </message>
        <message>
            <source>Mit HTTPS öffnen</source>
            <translation>Open with HTTPS</translation>
        </message>
        <message>
            <source>Mit vorhandenem Container verbinden</source>
            <translation>Connect to Existing Container</translation>
        </message>
        <message>
            <source>Mitgelieferte Docker CLI eingerichtet. Neues zsh-Terminal öffnen; der ausgewählte Docker-Context wird verwendet.</source>
            <translation>The bundled Docker command-line tool is set up. Open a new zsh terminal; it uses the chosen Docker context.</translation>
        </message>
        <message>
            <source>Mitgeliefertes Werkzeug fehlt: </source>
            <translation>A bundled tool is missing: </translation>
        </message>
        <message>
            <source>Monate</source>
            <translation>Months</translation>
        </message>
        <message>
            <source>Mounts</source>
            <translation>Mounts</translation>
        </message>
        <message>
            <source>NAT – VM-Netzwerk mit Portweiterleitung</source>
            <translation>NAT – VM network with port forwarding</translation>
        </message>
        <message>
            <source>NAT-Netzwerk noch nicht bereit. Einmaliger neuer Startversuch …</source>
            <translation>NAT networking is not ready yet. Trying to start once more …</translation>
        </message>
        <message>
            <source>Nach App-Updates suchen …</source>
            <translation>Check for App Updates …</translation>
        </message>
        <message>
            <source>Nach Docker-Updates suchen</source>
            <translation>Check for Docker updates</translation>
        </message>
        <message>
            <source>Nach dem VM-Start automatisch per SMB einbinden</source>
            <translation>Mount automatically over SMB after the VM starts</translation>
        </message>
        <message>
            <source>Name</source>
            <translation>Name</translation>
        </message>
        <message>
            <source>Name: Buchstaben, Ziffern, Punkt, Unterstrich und Bindestrich verwenden.</source>
            <translation>Name: use letters, digits, dot, underscore and hyphen.</translation>
        </message>
        <message>
            <source>Nein</source>
            <translation>No</translation>
        </message>
        <message>
            <source>Netzwerk</source>
            <translation>Network</translation>
        </message>
        <message>
            <source>Netzwerk %1 löschen?</source>
            <translation>Delete network %1?</translation>
        </message>
        <message>
            <source>Netzwerk erstellen</source>
            <translation>Create Network</translation>
        </message>
        <message>
            <source>Netzwerk umbenennen</source>
            <translation>Rename Network</translation>
        </message>
        <message>
            <source>Netzwerkadapter</source>
            <translation>Network adapter</translation>
        </message>
        <message>
            <source>Netzwerke</source>
            <translation>Networks</translation>
        </message>
        <message>
            <source>Netzwerke werden wiederhergestellt …</source>
            <translation>Restoring networks …</translation>
        </message>
        <message>
            <source>Netzwerke wiederhergestellt: %1. Bereits vorhanden: %2.</source>
            <translation>Networks restored: %1. Already present: %2.</translation>
        </message>
        <message>
            <source>Netzwerke: </source>
            <translation>Networks: </translation>
        </message>
        <message>
            <source>Netzwerkkonfigurationen</source>
            <translation>Network configurations</translation>
        </message>
        <message>
            <source>Netzwerkschnittstelle nicht verfügbar.</source>
            <translation>The network interface is not available.</translation>
        </message>
        <message>
            <source>Netzwerktreiber</source>
            <translation>Network driver</translation>
        </message>
        <message>
            <source>Netzwerkzustand nach Fehler unklar. Bitte Netzwerke prüfen. Wiederherstellungskonfiguration: </source>
            <translation>The state of the networks after the failure is unclear. Please check the networks. Recovery configuration: </translation>
        </message>
        <message>
            <source>Neue App-Version verfügbar</source>
            <translation>New App Version Available</translation>
        </message>
        <message>
            <source>Neuer Containername</source>
            <translation>New container name</translation>
        </message>
        <message>
            <source>Neuer Name</source>
            <translation>New name</translation>
        </message>
        <message>
            <source>Neuer Volume-Name</source>
            <translation>New volume name</translation>
        </message>
        <message>
            <source>Nicht bereit</source>
            <translation>Not ready</translation>
        </message>
        <message>
            <source>Nicht unterstützte Shell-Variable. $HOME, $PWD und $(pwd) sind möglich; literale Dollarzeichen in einfache Anführungszeichen setzen.</source>
            <translation>Unsupported shell variable. $HOME, $PWD and $(pwd) are possible; put literal dollar signs in single quotes.</translation>
        </message>
        <message>
            <source>Nicht verfügbar</source>
            <translation>Not available</translation>
        </message>
        <message>
            <source>Nicht vorhanden</source>
            <translation>Missing</translation>
        </message>
        <message>
            <source>Noch keine Adresse zugewiesen</source>
            <translation>No address assigned yet</translation>
        </message>
        <message>
            <source>Noch keine Backup-Einträge hinzugefügt.</source>
            <translation>No backup entries added yet.</translation>
        </message>
        <message>
            <source>Noch keine Konsole vorhanden.</source>
            <translation>No console yet.</translation>
        </message>
        <message>
            <source>Noch keine Objekte</source>
            <translation>No Objects Yet</translation>
        </message>
        <message>
            <source>Noch keine gespeicherten Builds.</source>
            <translation>No stored builds yet.</translation>
        </message>
        <message>
            <source>Nur $(pwd) ist als Befehlsersetzung unterstützt. Andere Shell-Befehle bitte im Terminal ausführen.</source>
            <translation>Only $(pwd) is supported as a command substitution. Please run other shell commands in a terminal.</translation>
        </message>
        <message>
            <source>Nur eigene lokale Bridge-, macvlan- und ipvlan-Netzwerke können umbenannt werden.</source>
            <translation>Only your own local bridge, macvlan and ipvlan networks can be renamed.</translation>
        </message>
        <message>
            <source>Nur für lokale Volumes ohne Container-Verknüpfungen. Auch gestoppte Container müssen vorher entfernt werden; Stoppen allein genügt nicht. Compose-Dateien anschließend auf den neuen Namen anpassen. Während der Migration das Volume nicht über Terminal oder andere Apps verändern.</source>
            <translation>Only for local volumes that no container uses. Stopped containers must be removed first too; stopping them is not enough. Update Compose files to the new name afterwards. During the migration, do not change the volume from the terminal or other apps.</translation>
        </message>
        <message>
            <source>Nur innerhalb der VM</source>
            <translation>Only inside the VM</translation>
        </message>
        <message>
            <source>Nur lesen</source>
            <translation>Read only</translation>
        </message>
        <message>
            <source>Nur lokale Docker-Volumes ohne Treiberoptionen können migriert werden.</source>
            <translation>Only local Docker volumes without driver options can be migrated.</translation>
        </message>
        <message>
            <source>Nächstes Backup</source>
            <translation>Next Backup</translation>
        </message>
        <message>
            <source>OK</source>
            <translation>OK</translation>
        </message>
        <message>
            <source>Objekt auswählen, um Details zu sehen.</source>
            <translation>Select an item to see its details.</translation>
        </message>
        <message>
            <source>Ohne Subnetz wählt Docker automatisch einen freien Bereich.</source>
            <translation>Without a subnet, Docker chooses a free range itself.</translation>
        </message>
        <message>
            <source>Ordner fehlt</source>
            <translation>Folder missing</translation>
        </message>
        <message>
            <source>Ordner …</source>
            <translation>Folder …</translation>
        </message>
        <message>
            <source>Ordnerfreigaben konnten nicht gestartet werden: </source>
            <translation>Folder shares could not be started: </translation>
        </message>
        <message>
            <source>Pausiert</source>
            <translation>Paused</translation>
        </message>
        <message>
            <source>Pfad im Container</source>
            <translation>Path in the container</translation>
        </message>
        <message>
            <source>Pfad in der VM</source>
            <translation>Path in the VM</translation>
        </message>
        <message>
            <source>Pfad löschen</source>
            <translation>Clear Path</translation>
        </message>
        <message>
            <source>Pfad zu lang für einen Socket: </source>
            <translation>Path too long for a socket: </translation>
        </message>
        <message>
            <source>Plattform</source>
            <translation>Platform</translation>
        </message>
        <message>
            <source>Port %1 ist auf diesem Rechner nicht verfügbar, wohl schon belegt. Der Container ist dort erst erreichbar, wenn der Port frei wird.</source>
            <translation>Port %1 is not available on this computer; another program probably holds it. The container can be reached there once the port is free.</translation>
        </message>
        <message>
            <source>Ports müssen zwischen 1 und 65535 liegen.</source>
            <translation>Ports must be between 1 and 65535.</translation>
        </message>
        <message>
            <source>Privates VM-Netzwerk über Virtualization.framework. Veröffentlichte TCP-Ports sind über die verfügbaren IPv4-Adressen des Macs erreichbar, sofern die Ports dort frei sind. Die VM-IP bleibt direkt erreichbar. Die ursprüngliche Client-IP bleibt bei der TCP-Weiterleitung nicht erhalten.</source>
            <translation>Private VM network. Published TCP ports are reached at the host's available IPv4 addresses, as long as the ports are free there. The VM's IP stays directly reachable. TCP forwarding does not keep the original client IP.</translation>
        </message>
        <message>
            <source>Programm für Ordnerfreigaben fehlt: </source>
            <translation>The folder sharing program is missing: </translation>
        </message>
        <message>
            <source>Projektname</source>
            <translation>Project name</translation>
        </message>
        <message>
            <source>Prüfe Eingabe …</source>
            <translation>Checking input …</translation>
        </message>
        <message>
            <source>Prüfe Mac-Freigaben …</source>
            <translation>Checking host shares …</translation>
        </message>
        <message>
            <source>Prüft einmal täglich, solange die App geöffnet ist. Downloads werden im Browser geöffnet und manuell installiert.</source>
            <translation>Checks once a day while the app is open. Downloads open in the browser and are installed by hand.</translation>
        </message>
        <message>
            <source>QEMU antwortet nicht.</source>
            <translation>QEMU does not answer.</translation>
        </message>
        <message>
            <source>QEMU fehlt: </source>
            <translation>QEMU is missing: </translation>
        </message>
        <message>
            <source>QEMU hat die VM nicht gestartet.</source>
            <translation>QEMU did not start the VM.</translation>
        </message>
        <message>
            <source>QEMU wurde beendet.</source>
            <translation>QEMU has ended.</translation>
        </message>
        <message>
            <source>Quelle in --mount type=bind fehlt.</source>
            <translation>The source of --mount type=bind is missing.</translation>
        </message>
        <message>
            <source>Quillbarrow beenden</source>
            <translation>Quit Quillbarrow</translation>
        </message>
        <message>
            <source>Quillbarrow ist aktuell.</source>
            <translation>Quillbarrow is up to date.</translation>
        </message>
        <message>
            <source>Quillbarrow läuft bereits, antwortet aber nicht.</source>
            <translation>Quillbarrow is already running but does not answer.</translation>
        </message>
        <message>
            <source>Quillbarrow-Terminal: docker run, docker compose, docker ps</source>
            <translation>Quillbarrow terminal: docker run, docker compose, docker ps</translation>
        </message>
        <message>
            <source>RAM-Limit: </source>
            <translation>RAM limit: </translation>
        </message>
        <message>
            <source>Ressourcen</source>
            <translation>Resources</translation>
        </message>
        <message>
            <source>Ressourcenverbrauch</source>
            <translation>Resource Usage</translation>
        </message>
        <message>
            <source>Restart</source>
            <translation>Restart</translation>
        </message>
        <message>
            <source>Runtime</source>
            <translation>Runtime</translation>
        </message>
        <message>
            <source>Runtime ist beschäftigt oder gestoppt.</source>
            <translation>The runtime is busy or stopped.</translation>
        </message>
        <message>
            <source>Runtime ist gestoppt</source>
            <translation>Runtime Is Stopped</translation>
        </message>
        <message>
            <source>Runtime nicht erreichbar: </source>
            <translation>Runtime not reachable: </translation>
        </message>
        <message>
            <source>Runtime-Antwort abgebrochen oder Zeitlimit überschritten.</source>
            <translation>The runtime's answer broke off or took too long.</translation>
        </message>
        <message>
            <source>Runtime-Sperre konnte nicht erstellt werden.</source>
            <translation>The runtime lock could not be created.</translation>
        </message>
        <message>
            <source>Runtime-Sperre nicht verfügbar.</source>
            <translation>The runtime lock is not available.</translation>
        </message>
        <message>
            <source>SMB-Volume konnte nicht verbunden werden (Fehler %1).</source>
            <translation>The SMB volume could not be connected (error %1).</translation>
        </message>
        <message>
            <source>Schnittstelle aktiviert</source>
            <translation>Interface up</translation>
        </message>
        <message>
            <source>Schnittstelle deaktiviert</source>
            <translation>Interface down</translation>
        </message>
        <message>
            <source>Schreiben</source>
            <translation>Write</translation>
        </message>
        <message>
            <source>Schreibgeschützt</source>
            <translation>Read-only</translation>
        </message>
        <message>
            <source>Shell-Auswertung mit Backticks wird nicht unterstützt. Bitte einen konkreten Pfad verwenden.</source>
            <translation>Shell evaluation with backticks is not supported. Please use a concrete path.</translation>
        </message>
        <message>
            <source>Sicherung benötigt ein Dateisystem mit APFS-Klonunterstützung und ausreichend freien Speicher: </source>
            <translation>The backup needs a file system with clone support and enough free space: </translation>
        </message>
        <message>
            <source>Sicherung einzeln wiederherstellen</source>
            <translation>Restore the backup in parts</translation>
        </message>
        <message>
            <source>Socket konnte nicht erstellt werden.</source>
            <translation>The socket could not be created.</translation>
        </message>
        <message>
            <source>Socket-Pfad ist zu lang.</source>
            <translation>The socket path is too long.</translation>
        </message>
        <message>
            <source>Socket-Schreibfehler.</source>
            <translation>Socket write error.</translation>
        </message>
        <message>
            <source>Speichern</source>
            <translation>Save</translation>
        </message>
        <message>
            <source>Sprache</source>
            <translation>Language</translation>
        </message>
        <message>
            <source>Sprache gespeichert</source>
            <translation>Language Saved</translation>
        </message>
        <message>
            <source>Später</source>
            <translation>Later</translation>
        </message>
        <message>
            <source>Start</source>
            <translation>Start</translation>
        </message>
        <message>
            <source>Start fehlgeschlagen</source>
            <translation>Start failed</translation>
        </message>
        <message>
            <source>Starten</source>
            <translation>Start</translation>
        </message>
        <message>
            <source>Startet Quillbarrow automatisch bei der Anmeldung am Mac.</source>
            <translation>Starts Quillbarrow automatically when you log in.</translation>
        </message>
        <message>
            <source>Startkonfiguration</source>
            <translation>Start configuration</translation>
        </message>
        <message>
            <source>Status</source>
            <translation>Status</translation>
        </message>
        <message>
            <source>Stop</source>
            <translation>Stop</translation>
        </message>
        <message>
            <source>Stoppen</source>
            <translation>Stop</translation>
        </message>
        <message>
            <source>Strg+C beendet die App sofort: Die Signale zum Beenden lassen sich nicht überwachen.</source>
            <translation>Ctrl+C ends the app at once: its quit signals cannot be watched.</translation>
        </message>
        <message>
            <source>Stunden</source>
            <translation>Hours</translation>
        </message>
        <message>
            <source>Subnetz als IPv4-Netzadresse mit Präfix 1–30 eingeben, zum Beispiel 192.168.111.0/24.</source>
            <translation>Enter the subnet as an IPv4 network address with a prefix of 1–30, for example 192.168.111.0/24.</translation>
        </message>
        <message>
            <source>Subnetze</source>
            <translation>Subnets</translation>
        </message>
        <message>
            <source>Subnetze / Container</source>
            <translation>Subnets / Containers</translation>
        </message>
        <message>
            <source>Symbolische Links werden nicht unterstützt.</source>
            <translation>Symbolic links are not supported.</translation>
        </message>
        <message>
            <source>System und Docker-Daten wurden aus der Sicherung wiederhergestellt.</source>
            <translation>The system and the Docker data were restored from the backup.</translation>
        </message>
        <message>
            <source>System und Docker-Daten zurücksetzen?</source>
            <translation>Reset the system and the Docker data?</translation>
        </message>
        <message>
            <source>Systemsprache verwenden</source>
            <translation>Use System Language</translation>
        </message>
        <message>
            <source>Tage</source>
            <translation>Days</translation>
        </message>
        <message>
            <source>Terminal</source>
            <translation>Terminal</translation>
        </message>
        <message>
            <source>Terminal konnte nicht geöffnet werden: </source>
            <translation>The terminal could not be opened: </translation>
        </message>
        <message>
            <source>Terminal öffnen</source>
            <translation>Open Terminal</translation>
        </message>
        <message>
            <source>Terminal-Mount-Client fehlt. App neu bauen.</source>
            <translation>The terminal mount client is missing. Rebuild the app.</translation>
        </message>
        <message>
            <source>Terminal-Mount-Socket konnte nicht erstellt werden.</source>
            <translation>The terminal mount socket could not be created.</translation>
        </message>
        <message>
            <source>Terminal-Mount-Socket konnte nicht geöffnet werden.</source>
            <translation>The terminal mount socket could not be opened.</translation>
        </message>
        <message>
            <source>Terminal-Standard</source>
            <translation>Terminal default</translation>
        </message>
        <message>
            <source>Terminal-Standard: </source>
            <translation>Terminal default: </translation>
        </message>
        <message>
            <source>Treiber</source>
            <translation>Driver</translation>
        </message>
        <message>
            <source>Umbenennen</source>
            <translation>Rename</translation>
        </message>
        <message>
            <source>Umbenennen fehlgeschlagen. Das Netzwerk wurde unter dem bisherigen Namen wiederhergestellt.</source>
            <translation>Renaming failed. The network was restored under its previous name.</translation>
        </message>
        <message>
            <source>Umbenennen und Wiederherstellen fehlgeschlagen. Wiederherstellungskonfiguration: </source>
            <translation>Renaming and restoring failed. Recovery configuration: </translation>
        </message>
        <message>
            <source>Unbekannte Option: %1</source>
            <translation>Unknown option: %1</translation>
        </message>
        <message>
            <source>Unbekannter Fehler</source>
            <translation>Unknown error</translation>
        </message>
        <message>
            <source>Ungespeicherte Daten können verloren gehen.</source>
            <translation>Unsaved data can be lost.</translation>
        </message>
        <message>
            <source>Ungültige Anführungszeichen im --mount-Argument.</source>
            <translation>Invalid quotation marks in the --mount argument.</translation>
        </message>
        <message>
            <source>Ungültige Anzahl CPUs: </source>
            <translation>Invalid number of CPUs: </translation>
        </message>
        <message>
            <source>Ungültige Docker-Konfiguration.</source>
            <translation>Invalid Docker configuration.</translation>
        </message>
        <message>
            <source>Ungültige HTTP-Antwort.</source>
            <translation>Invalid HTTP answer.</translation>
        </message>
        <message>
            <source>Ungültige MAC-Adresse: </source>
            <translation>Invalid MAC address: </translation>
        </message>
        <message>
            <source>Ungültige Netzwerk-ID: </source>
            <translation>Invalid network ID: </translation>
        </message>
        <message>
            <source>Ungültige Netzwerkantwort.</source>
            <translation>Invalid network answer.</translation>
        </message>
        <message>
            <source>Ungültige Port-Adresse.</source>
            <translation>Invalid port address.</translation>
        </message>
        <message>
            <source>Ungültige Speichergröße: </source>
            <translation>Invalid memory size: </translation>
        </message>
        <message>
            <source>Ungültige Volume-Adresse.</source>
            <translation>Invalid volume address.</translation>
        </message>
        <message>
            <source>Ungültiger Containername.</source>
            <translation>Invalid container name.</translation>
        </message>
        <message>
            <source>Ungültiger Freigabeschlüssel: </source>
            <translation>Invalid share key: </translation>
        </message>
        <message>
            <source>Ungültiger HTTP-Chunk.</source>
            <translation>Invalid HTTP chunk.</translation>
        </message>
        <message>
            <source>Ungültiger IPvlan-Modus.</source>
            <translation>Invalid IPvlan mode.</translation>
        </message>
        <message>
            <source>Ungültiger Netzwerkname. Buchstaben, Zahlen, Punkt, Unterstrich und Bindestrich verwenden; Systemnamen sind reserviert.</source>
            <translation>Invalid network name. Use letters, digits, dots, underscores and hyphens; system names are reserved.</translation>
        </message>
        <message>
            <source>Ungültiger aufgelöster Compose-Projektname.</source>
            <translation>Invalid resolved Compose project name.</translation>
        </message>
        <message>
            <source>Unvollständige HTTP-Antwort (Content-Length).</source>
            <translation>Incomplete HTTP answer (Content-Length).</translation>
        </message>
        <message>
            <source>Unvollständige HTTP-Antwort.</source>
            <translation>Incomplete HTTP answer.</translation>
        </message>
        <message>
            <source>Unvollständiger Backslash am Ende des Befehls.</source>
            <translation>Incomplete backslash at the end of the command.</translation>
        </message>
        <message>
            <source>Updateprüfung fehlgeschlagen</source>
            <translation>Update Check Failed</translation>
        </message>
        <message>
            <source>VM für Vollsicherung stoppen?</source>
            <translation>Stop the VM for a full backup?</translation>
        </message>
        <message>
            <source>VM hart stoppen?</source>
            <translation>Force stop the VM?</translation>
        </message>
        <message>
            <source>VM ist gestoppt</source>
            <translation>VM is stopped</translation>
        </message>
        <message>
            <source>VM läuft in einem anderen App-Prozess. Dort zuerst stoppen.</source>
            <translation>The VM is running in another app process. Stop it there first.</translation>
        </message>
        <message>
            <source>VM neu starten</source>
            <translation>Restart VM</translation>
        </message>
        <message>
            <source>VM starten</source>
            <translation>Start VM</translation>
        </message>
        <message>
            <source>VM starten. Das mitgelieferte Linux-Image wird automatisch eingerichtet.</source>
            <translation>Start the VM. The bundled Linux image is set up automatically.</translation>
        </message>
        <message>
            <source>VM stoppen</source>
            <translation>Stop VM</translation>
        </message>
        <message>
            <source>VM stoppen, um die Anbindung zu ändern.</source>
            <translation>Stop the VM to change the connection.</translation>
        </message>
        <message>
            <source>VM wird gestartet …</source>
            <translation>Starting the VM …</translation>
        </message>
        <message>
            <source>VM wird gestoppt und gesichert …</source>
            <translation>Stopping and backing up the VM …</translation>
        </message>
        <message>
            <source>VM zuerst starten.</source>
            <translation>Start the VM first.</translation>
        </message>
        <message>
            <source>VM-Anbindung: </source>
            <translation>VM attachment: </translation>
        </message>
        <message>
            <source>VM-Fehler</source>
            <translation>VM error</translation>
        </message>
        <message>
            <source>VM-IP: </source>
            <translation>VM IP: </translation>
        </message>
        <message>
            <source>VM-Konsole anzeigen</source>
            <translation>Show VM console</translation>
        </message>
        <message>
            <source>VM-MAC-Adresse</source>
            <translation>VM MAC address</translation>
        </message>
        <message>
            <source>VM-Pfad: </source>
            <translation>VM path: </translation>
        </message>
        <message>
            <source>VM-Port (leer = keiner)</source>
            <translation>VM port (empty = none)</translation>
        </message>
        <message>
            <source>Verbundene Container</source>
            <translation>Attached containers</translation>
        </message>
        <message>
            <source>Verfügbar: </source>
            <translation>Available: </translation>
        </message>
        <message>
            <source>Verringern</source>
            <translation>Decrease</translation>
        </message>
        <message>
            <source>Version %1 (Build %2) ist verfügbar.</source>
            <translation>Version %1 (build %2) is available.</translation>
        </message>
        <message>
            <source>Version %1 (Build %2) kann heruntergeladen werden. Der Download wird im Browser geöffnet. Die Installation erfolgt manuell; die laufende VM wird nicht unterbrochen.</source>
            <translation>Version %1 (build %2) can be downloaded. The download opens in the browser. You install it yourself; the running VM is not interrupted.</translation>
        </message>
        <message>
            <source>Versionen aufbewahren</source>
            <translation>Versions to keep</translation>
        </message>
        <message>
            <source>Verwendende Container</source>
            <translation>Containers using it</translation>
        </message>
        <message>
            <source>Verwendet die VM-IP</source>
            <translation>Uses the VM IP</translation>
        </message>
        <message>
            <source>Veröffentlichte Ports</source>
            <translation>Published ports</translation>
        </message>
        <message>
            <source>Veröffentlichten Port auf der VM im Browser öffnen. Der Dienst muss HTTP oder HTTPS anbieten.</source>
            <translation>Open the published port on the VM in the browser. The service must speak HTTP or HTTPS.</translation>
        </message>
        <message>
            <source>VirtioFS-Gerät fehlt.</source>
            <translation>The VirtioFS device is missing.</translation>
        </message>
        <message>
            <source>Vollsicherung</source>
            <translation>Full backup</translation>
        </message>
        <message>
            <source>Vollsicherung (VM und Docker)</source>
            <translation>Full backup (VM and Docker)</translation>
        </message>
        <message>
            <source>Vollständige Sicherung der VM inklusive Container, Images, Netzwerke und Volumes.</source>
            <translation>A complete backup of the VM, including containers, images, networks and volumes.</translation>
        </message>
        <message>
            <source>Volume</source>
            <translation>Volume</translation>
        </message>
        <message>
            <source>Volume %1 fehlt. Importiere es zuerst mit seinem ursprünglichen Namen.</source>
            <translation>Volume %1 is missing. Import it first under its original name.</translation>
        </message>
        <message>
            <source>Volume %1 und seine Daten endgültig löschen?</source>
            <translation>Permanently delete volume %1 and its data?</translation>
        </message>
        <message>
            <source>Volume erfolgreich exportiert.</source>
            <translation>Volume exported successfully.</translation>
        </message>
        <message>
            <source>Volume erfolgreich importiert. Container können jetzt damit verbunden werden.</source>
            <translation>Volume imported. Containers can now use it.</translation>
        </message>
        <message>
            <source>Volume erfolgreich migriert: </source>
            <translation>Volume migrated: </translation>
        </message>
        <message>
            <source>Volume erstellen</source>
            <translation>Create Volume</translation>
        </message>
        <message>
            <source>Volume importieren</source>
            <translation>Import volume</translation>
        </message>
        <message>
            <source>Volume umbenennen</source>
            <translation>Rename Volume</translation>
        </message>
        <message>
            <source>Volume wird exportiert …</source>
            <translation>Exporting volume …</translation>
        </message>
        <message>
            <source>Volume wird importiert …</source>
            <translation>Importing the volume …</translation>
        </message>
        <message>
            <source>Volume wird migriert …</source>
            <translation>Migrating volume …</translation>
        </message>
        <message>
            <source>Volume-Namen benötigen 2–255 Zeichen: Buchstaben, Zahlen, Punkt, Unterstrich oder Bindestrich. Das erste Zeichen muss ein Buchstabe oder eine Zahl sein.</source>
            <translation>Volume names need 2 to 255 characters: letters, digits, dot, underscore or hyphen. The first character must be a letter or a digit.</translation>
        </message>
        <message>
            <source>Volume-Zugriff ist bereits beschäftigt oder beendet.</source>
            <translation>Volume access is busy or has ended.</translation>
        </message>
        <message>
            <source>Volumes</source>
            <translation>Volumes</translation>
        </message>
        <message>
            <source>Volumes: </source>
            <translation>Volumes: </translation>
        </message>
        <message>
            <source>Vorgang abgebrochen.</source>
            <translation>Operation cancelled.</translation>
        </message>
        <message>
            <source>Vorhanden</source>
            <translation>Present</translation>
        </message>
        <message>
            <source>Vorhandenes Linux-Image ist unvollständig. Unter Runtime das Basisimage aktualisieren.</source>
            <translation>The existing Linux image is incomplete. Update the base image under Runtime.</translation>
        </message>
        <message>
            <source>Werkzeuge</source>
            <translation>Tools</translation>
        </message>
        <message>
            <source>Wert für %1 fehlt.</source>
            <translation>Value for %1 is missing.</translation>
        </message>
        <message>
            <source>Wiederherstellen</source>
            <translation>Restore</translation>
        </message>
        <message>
            <source>Wird entfernt</source>
            <translation>Removing</translation>
        </message>
        <message>
            <source>Wird ermittelt …</source>
            <translation>Determining …</translation>
        </message>
        <message>
            <source>Wird gestartet …</source>
            <translation>Starting …</translation>
        </message>
        <message>
            <source>Wird gestoppt …</source>
            <translation>Stopping …</translation>
        </message>
        <message>
            <source>Wird heruntergefahren …</source>
            <translation>Shutting down …</translation>
        </message>
        <message>
            <source>Wird neu gestartet</source>
            <translation>Restarting</translation>
        </message>
        <message>
            <source>Wird neu gestartet …</source>
            <translation>Restarting …</translation>
        </message>
        <message>
            <source>Wochen</source>
            <translation>Weeks</translation>
        </message>
        <message>
            <source>Zeitplan aktivieren</source>
            <translation>Enable schedule</translation>
        </message>
        <message>
            <source>Zeitüberschreitung beim Docker-Update. Die Sicherung kann über Wiederherstellen zurückgespielt werden.</source>
            <translation>The Docker update took too long. The backup can be put back with Restore.</translation>
        </message>
        <message>
            <source>Zeitüberschreitung beim Laden der Updateinformationen.</source>
            <translation>Loading the update information took too long.</translation>
        </message>
        <message>
            <source>Zeitüberschreitung beim Lesen des Build-Verlaufs.</source>
            <translation>Reading the build history took too long.</translation>
        </message>
        <message>
            <source>Zielordner</source>
            <translation>Destination Folder</translation>
        </message>
        <message>
            <source>Zu viele Mac-Bind-Mounts.</source>
            <translation>Too many host bind mounts.</translation>
        </message>
        <message>
            <source>Zu viele Terminal-Mounts.</source>
            <translation>Too many terminal mounts.</translation>
        </message>
        <message>
            <source>Zuerst die Runtime starten.</source>
            <translation>Start the runtime first.</translation>
        </message>
        <message>
            <source>Zugewiesene VM-IP</source>
            <translation>Assigned VM IP</translation>
        </message>
        <message>
            <source>Zum Beispiel: docker compose -f compose.yaml -p mein-projekt up -d. Andere Compose-Aktionen sind im Terminal verfügbar.</source>
            <translation>For example: docker compose -f compose.yaml -p my-project up -d. Other Compose actions are available in the terminal.</translation>
        </message>
        <message>
            <source>Zusätzliche Builder erscheinen, solange ihre BuildKit-Container in dieser VM laufen. Gelöschte Build-Verläufe und externe Remote-Builder sind nicht enthalten.</source>
            <translation>Further builders appear while their BuildKit containers run in this VM. Deleted build histories and external remote builders are not included.</translation>
        </message>
        <message>
            <source>bridge helper failed</source>
            <translation>bridge helper failed</translation>
        </message>
        <message>
            <source>eth0 ist der VM-Adapter. Für LAN-Adressen Ethernet-Bridge verwenden und einen reservierten IP-Bereich außerhalb des DHCP-Pools wählen.</source>
            <translation>eth0 is the VM's adapter. For LAN addresses, use an Ethernet bridge and choose a reserved IP range outside the DHCP pool.</translation>
        </message>
        <message>
            <source>macOS benötigt noch deine Freigabe unter Anmeldeobjekte.</source>
            <translation>The system still needs your approval under Login Items.</translation>
        </message>
        <message>
            <source>qemu-bridge-helper fehlt: </source>
            <translation>qemu-bridge-helper is missing: </translation>
        </message>
        <message>
            <source>qemu-system-common</source>
            <translation>qemu-system-common</translation>
        </message>
        <message>
            <source>qemu-system-x86</source>
            <translation>qemu-system-x86</translation>
        </message>
        <message>
            <source>usermod --add-subuids 100000-165535 --add-subgids 100000-165535 </source>
            <translation>usermod --add-subuids 100000-165535 --add-subgids 100000-165535 </translation>
        </message>
        <message>
            <source>Über + erstellen oder Docker CLI / Compose verwenden.</source>
            <translation>Create with + or use the Docker CLI / Compose.</translation>
        </message>
        <message>
            <source>Übernimmt das Basisimage aus dieser App. Die VM wird bei Bedarf gestoppt und vorher gesichert. Container, Images, Docker-Volumes und Mac-Freigaben bleiben erhalten. Eigene Änderungen am Linux-System werden ersetzt. Eine zuvor laufende VM wird danach wieder gestartet. Nach einem Docker-Upgrade können ältere Engine-Versionen die Docker-Daten möglicherweise nicht lesen; dafür die vollständige Sicherung vor dem Update verwenden.</source>
            <translation>Installs the base image of this app. The VM is stopped if needed and backed up first. Containers, images, Docker volumes and host folder shares are kept. Your own changes to the Linux system are replaced. A VM that was running is started again afterwards. After a Docker upgrade, older engine versions may not be able to read the Docker data; use the full backup from before the update for that.</translation>
        </message>
    </context>
</TS>
