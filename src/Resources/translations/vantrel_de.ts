<?xml version='1.0' encoding='utf-8'?>
<TS version="2.1" language="de" sourcelanguage="en">
<context>
    <name>AccountsSettingsView</name>
    <message>
        <source>Connected</source>
        <translation>Verbunden</translation>
    </message>
    <message>
        <source>Refreshing access</source>
        <translation>Zugang wird erneuert</translation>
    </message>
    <message>
        <source>Reconnect required</source>
        <translation>Erneute Verbindung nötig</translation>
    </message>
    <message>
        <source>Disconnected</source>
        <translation>Getrennt</translation>
    </message>
    <message>
        <source>GitHub accounts</source>
        <translation>GitHub-Konten</translation>
    </message>
    <message>
        <source>Connect each GitHub identity, then install Vantrel on its personal account or organisations.</source>
        <translation>Verbinden Sie jede GitHub-Identität und installieren Sie Vantrel dann in deren persönlichem Konto oder Organisationen.</translation>
    </message>
    <message>
        <source>Add account</source>
        <translation>Konto hinzufügen</translation>
    </message>
    <message>
        <source>Enter this code on GitHub</source>
        <translation>Geben Sie diesen Code bei GitHub ein</translation>
    </message>
    <message>
        <source>After authorization, GitHub will ask which account or organisation Vantrel can access.</source>
        <translation>Nach der Autorisierung fragt GitHub, auf welches Konto oder welche Organisation Vantrel zugreifen darf.</translation>
    </message>
    <message>
        <source>Copy code</source>
        <translation>Code kopieren</translation>
    </message>
    <message>
        <source>Open GitHub</source>
        <translation>GitHub öffnen</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>No GitHub accounts</source>
        <translation>Keine GitHub-Konten</translation>
    </message>
    <message>
        <source>Add an account to begin choosing installations.</source>
        <translation>Fügen Sie ein Konto hinzu, um Installationen auszuwählen.</translation>
    </message>
    <message>
        <source>Installations</source>
        <translation>Installationen</translation>
    </message>
    <message>
        <source>Manage on GitHub</source>
        <translation>Auf GitHub verwalten</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Entfernen</translation>
    </message>
    <message>
        <source>User</source>
        <translation>Benutzer</translation>
    </message>
    <message>
        <source>Organization</source>
        <translation>Organisation</translation>
    </message>
</context>
<context>
    <name>AppConfiguration</name>
    <message>
        <source>%1 is not a valid http or https URL: %2</source>
        <translation>%1 ist keine gültige http- oder https-URL: %2</translation>
    </message>
    <message>
        <source>%1 uses plain http to %2; tokens are only sent over https (plain http is allowed for 127.0.0.1 and localhost only).</source>
        <translation>%1 verwendet unverschlüsseltes http zu %2; Tokens werden nur über https gesendet (unverschlüsseltes http ist nur für 127.0.0.1 und localhost erlaubt).</translation>
    </message>
    <message>
        <source>The GitHub web URL %1 does not belong to the API at %2; sign-ins and tokens are only sent to the server that issued them.</source>
        <translation>Die GitHub-Web-URL %1 gehört nicht zur API unter %2; Anmeldungen und Tokens werden nur an den Server gesendet, der sie ausgestellt hat.</translation>
    </message>
</context>
<context>
    <name>BudgetSummary</name>
    <message>
        <source>%L1 GitHub points left this hour</source>
        <translation>Noch %L1 GitHub-Punkte in dieser Stunde</translation>
    </message>
    <message>
        <source>Full refresh when GitHub's limit resets, to stay within it</source>
        <translation>Vollständige Aktualisierung erst, wenn GitHubs Limit zurückgesetzt wird, um darin zu bleiben</translation>
    </message>
    <message>
        <source>%1 s</source>
        <translation>%1 s</translation>
    </message>
    <message>
        <source>%1 min</source>
        <translation>%1 Min.</translation>
    </message>
    <message>
        <source>Full refresh every %1 to stay within GitHub's limit</source>
        <translation>Vollständige Aktualisierung alle %1, um in GitHubs Limit zu bleiben</translation>
    </message>
</context>
<context>
    <name>DeploymentCache</name>
    <message>
        <source>The folder “%1” could not be created.</source>
        <translation>Der Ordner „%1“ konnte nicht angelegt werden.</translation>
    </message>
    <message>
        <source>The saved deployments in “%1” cannot be read: %2.</source>
        <translation>Die gespeicherten Deployments in „%1“ können nicht gelesen werden: %2.</translation>
    </message>
</context>
<context>
    <name>DeploymentClientError</name>
    <message>
        <source>GitHub returned invalid deployment data.</source>
        <translation>GitHub lieferte ungültige Deployment-Daten.</translation>
    </message>
</context>
<context>
    <name>DeploymentListView</name>
    <message>
        <source>Deployments</source>
        <translation>Deployments</translation>
    </message>
    <message>
        <source>In progress</source>
        <translation>Läuft</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>Fehlgeschlagen</translation>
    </message>
    <message>
        <source>Completed</source>
        <translation>Abgeschlossen</translation>
    </message>
</context>
<context>
    <name>DeploymentMonitor</name>
    <message>
        <source>Showing saved deployment data.</source>
        <translation>Gespeicherte Deployment-Daten werden angezeigt.</translation>
    </message>
</context>
<context>
    <name>DeploymentNotifier</name>
    <message>
        <source>%1 failed</source>
        <translation>%1 fehlgeschlagen</translation>
    </message>
    <message>
        <source>The deployment did not complete successfully.</source>
        <translation>Das Deployment wurde nicht erfolgreich abgeschlossen.</translation>
    </message>
    <message>
        <source>%1 deployed</source>
        <translation>%1 bereitgestellt</translation>
    </message>
    <message>
        <source>The deployment completed successfully.</source>
        <translation>Das Deployment wurde erfolgreich abgeschlossen.</translation>
    </message>
</context>
<context>
    <name>DeploymentRowView</name>
    <message>
        <source>Queued</source>
        <translation>In der Warteschlange</translation>
    </message>
    <message>
        <source>Pending</source>
        <translation>Ausstehend</translation>
    </message>
    <message>
        <source>Waiting</source>
        <translation>Wartet</translation>
    </message>
    <message>
        <source>In progress</source>
        <translation>Läuft</translation>
    </message>
    <message>
        <source>Succeeded</source>
        <translation>Erfolgreich</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>Fehlgeschlagen</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>Inactive</source>
        <translation>Inaktiv</translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation>Unbekannt</translation>
    </message>
    <message>
        <source>Open </source>
        <translation>Öffnen: </translation>
    </message>
    <message>
        <source>·</source>
        <translation>·</translation>
    </message>
    <message>
        <source>Shift+Enter opens the environment %1</source>
        <translation>Umschalt+Eingabe öffnet die Umgebung %1</translation>
    </message>
</context>
<context>
    <name>Errors</name>
    <message>
        <source>The data couldn’t be read because it isn’t in the correct format (%1).</source>
        <translation>Die Daten konnten nicht gelesen werden, da sie nicht das richtige Format haben (%1).</translation>
    </message>
    <message>
        <source>The data couldn’t be read because it isn’t in the correct format (%1 at “%2”).</source>
        <translation>Die Daten konnten nicht gelesen werden, da sie nicht das richtige Format haben (%1 bei „%2“).</translation>
    </message>
    <message>
        <source>The operation was cancelled.</source>
        <translation>Der Vorgang wurde abgebrochen.</translation>
    </message>
    <message>
        <source>An unknown error occurred.</source>
        <translation>Ein unbekannter Fehler ist aufgetreten.</translation>
    </message>
</context>
<context>
    <name>FreedesktopNotificationCenter</name>
    <message>
        <source>Open</source>
        <translation>Öffnen</translation>
    </message>
    <message>
        <source>The notification server answered without a notification id.</source>
        <translation>Der Benachrichtigungsdienst antwortete ohne Benachrichtigungskennung.</translation>
    </message>
</context>
<context>
    <name>GeneralSettingsStore</name>
    <message>
        <source>No notification service is running.</source>
        <translation>Es läuft kein Benachrichtigungsdienst.</translation>
    </message>
</context>
<context>
    <name>GeneralSettingsView</name>
    <message>
        <source>Notifications</source>
        <translation>Benachrichtigungen</translation>
    </message>
    <message>
        <source>Notify me when deployments fail</source>
        <translation>Benachrichtigen, wenn Deployments fehlschlagen</translation>
    </message>
    <message>
        <source>Notify me when deployments succeed</source>
        <translation>Benachrichtigen, wenn Deployments gelingen</translation>
    </message>
    <message>
        <source>Vantrel sends one notification when a deployment changes to a selected result.</source>
        <translation>Vantrel sendet eine Benachrichtigung, wenn ein Deployment ein ausgewähltes Ergebnis erreicht.</translation>
    </message>
    <message>
        <source>Open Notification Settings</source>
        <translation>Benachrichtigungseinstellungen öffnen</translation>
    </message>
    <message>
        <source>Startup</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>Launch Vantrel at login</source>
        <translation>Vantrel bei der Anmeldung starten</translation>
    </message>
    <message>
        <source>Keep deployment monitoring available after you sign in.</source>
        <translation>Die Deployment-Überwachung steht nach der Anmeldung bereit.</translation>
    </message>
    <message>
        <source>GitHub limit</source>
        <translation>GitHub-Limit</translation>
    </message>
</context>
<context>
    <name>GitHubClientError</name>
    <message>
        <source>GitHub returned HTTP %1.</source>
        <translation>GitHub antwortete mit HTTP %1.</translation>
    </message>
    <message>
        <source>Vantrel’s GitHub App client ID is missing.</source>
        <translation>Die Client-ID der GitHub-App von Vantrel fehlt.</translation>
    </message>
    <message>
        <source>GitHub returned an invalid response.</source>
        <translation>GitHub lieferte eine ungültige Antwort.</translation>
    </message>
    <message>
        <source>GitHub authorization was cancelled.</source>
        <translation>Die GitHub-Autorisierung wurde abgebrochen.</translation>
    </message>
    <message>
        <source>The GitHub authorization code expired.</source>
        <translation>Der GitHub-Autorisierungscode ist abgelaufen.</translation>
    </message>
    <message>
        <source>GitHub did not return an access token.</source>
        <translation>GitHub lieferte kein Zugriffstoken.</translation>
    </message>
    <message>
        <source>This GitHub account needs to be connected again.</source>
        <translation>Dieses GitHub-Konto muss erneut verbunden werden.</translation>
    </message>
    <message>
        <source>GitHub listed more than %1 pages.</source>
        <translation>GitHub lieferte mehr als %1 Seiten.</translation>
    </message>
    <message>
        <source>GitHub returned an access token that cannot be used.</source>
        <translation>GitHub lieferte ein Zugriffstoken, das nicht verwendet werden kann.</translation>
    </message>
</context>
<context>
    <name>KeychainCredentialStore</name>
    <message>
        <source>Vantrel GitHub sign-in (%1)</source>
        <translation>Vantrel-Anmeldung bei GitHub (%1)</translation>
    </message>
    <message>
        <source>The keyring could not store the GitHub sign-in.</source>
        <translation>Der Schlüsselbund konnte die GitHub-Anmeldung nicht speichern.</translation>
    </message>
    <message>
        <source>The keyring is locked. Unlock it to let Vantrel store GitHub sign-ins.</source>
        <translation>Der Schlüsselbund ist gesperrt. Entsperren Sie ihn, damit Vantrel GitHub-Anmeldungen speichern kann.</translation>
    </message>
    <message>
        <source>No secret service is available. Install and start GNOME Keyring or KWallet to store GitHub sign-ins.</source>
        <translation>Kein Geheimnisdienst verfügbar. Installieren und starten Sie GNOME Keyring oder KWallet, um GitHub-Anmeldungen zu speichern.</translation>
    </message>
    <message>
        <source>The keyring could not store the GitHub sign-in: </source>
        <translation>Der Schlüsselbund konnte die GitHub-Anmeldung nicht speichern: </translation>
    </message>
    <message>
        <source>The keyring returned no data for the GitHub sign-in.</source>
        <translation>Der Schlüsselbund lieferte keine Daten für die GitHub-Anmeldung.</translation>
    </message>
</context>
<context>
    <name>LoginItem</name>
    <message>
        <source>Could not create the autostart folder “%1”.</source>
        <translation>Der Autostart-Ordner „%1“ konnte nicht angelegt werden.</translation>
    </message>
    <message>
        <source>Watch GitHub deployments</source>
        <translation>GitHub-Deployments beobachten</translation>
    </message>
    <message>
        <source>Could not write the login item “%1”: %2</source>
        <translation>Der Anmeldeeintrag „%1“ konnte nicht geschrieben werden: %2</translation>
    </message>
    <message>
        <source>Could not remove the login item “%1”: %2</source>
        <translation>Der Anmeldeeintrag „%1“ konnte nicht entfernt werden: %2</translation>
    </message>
</context>
<context>
    <name>MenuBarView</name>
    <message>
        <source>No recent deployments</source>
        <translation>Keine aktuellen Deployments</translation>
    </message>
    <message>
        <source>Active deployments and results from the last 24 hours appear here.</source>
        <translation>Laufende Deployments und Ergebnisse der letzten 24 Stunden erscheinen hier.</translation>
    </message>
    <message>
        <source>Refreshing deployments</source>
        <translation>Deployments werden aktualisiert</translation>
    </message>
    <message>
        <source>Deployment in progress</source>
        <translation>Deployment läuft</translation>
    </message>
    <message>
        <source>GitHub deployments</source>
        <translation>GitHub-Deployments</translation>
    </message>
    <message>
        <source>Showing saved data</source>
        <translation>Gespeicherte Daten</translation>
    </message>
    <message>
        <source>Paused until </source>
        <translation>Pausiert bis </translation>
    </message>
    <message>
        <source>Connect GitHub</source>
        <translation>GitHub verbinden</translation>
    </message>
    <message>
        <source>Vantrel</source>
        <translation>Vantrel</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>Aktualisieren</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>Open Settings</source>
        <translation>Einstellungen öffnen</translation>
    </message>
    <message>
        <source>Enter this code on GitHub</source>
        <translation>Geben Sie diesen Code bei GitHub ein</translation>
    </message>
    <message>
        <source>The code has been copied. After authorization, GitHub will ask which account or organisation Vantrel can access.</source>
        <translation>Der Code wurde kopiert. Nach der Autorisierung fragt GitHub, auf welches Konto oder welche Organisation Vantrel zugreifen darf.</translation>
    </message>
    <message>
        <source>Copy code</source>
        <translation>Code kopieren</translation>
    </message>
    <message>
        <source>Open GitHub</source>
        <translation>GitHub öffnen</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Connect a GitHub account, then choose the personal account or organisation where Vantrel should be installed.</source>
        <translation>Verbinden Sie ein GitHub-Konto und wählen Sie dann das persönliche Konto oder die Organisation, in der Vantrel installiert werden soll.</translation>
    </message>
    <message>
        <source>Add GitHub account</source>
        <translation>GitHub-Konto hinzufügen</translation>
    </message>
    <message>
        <source>Loading deployments…</source>
        <translation>Deployments werden geladen …</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Beenden</translation>
    </message>
    <message>
        <source>Refresh deployments</source>
        <translation>Deployments aktualisieren</translation>
    </message>
    <message>
        <source>Updated </source>
        <translation>Aktualisiert </translation>
    </message>
    <message>
        <source>Offline</source>
        <translation>Keine Netzwerkverbindung</translation>
    </message>
</context>
<context>
    <name>Network</name>
    <message>
        <source>The answer from %1 is larger than %2 MB.</source>
        <translation>Die Antwort von %1 ist größer als %2 MB.</translation>
    </message>
    <message>
        <source>The request timed out.</source>
        <translation>Die Anfrage hat das Zeitlimit überschritten.</translation>
    </message>
    <message>
        <source>The server %1 could not be found.</source>
        <translation>Der Server %1 wurde nicht gefunden.</translation>
    </message>
    <message>
        <source>Could not connect to %1.</source>
        <translation>Keine Verbindung zu %1 möglich.</translation>
    </message>
    <message>
        <source>The secure connection to %1 failed.</source>
        <translation>Die sichere Verbindung zu %1 ist fehlgeschlagen.</translation>
    </message>
    <message>
        <source>The connection to %1 closed unexpectedly.</source>
        <translation>Die Verbindung zu %1 wurde unerwartet beendet.</translation>
    </message>
    <message>
        <source>The answer from %1 could not be decoded.</source>
        <translation>Die Antwort von %1 konnte nicht entpackt werden.</translation>
    </message>
    <message>
        <source>%1 did not answer in HTTP.</source>
        <translation>%1 hat nicht mit HTTP geantwortet.</translation>
    </message>
    <message>
        <source>The request to %1 failed: %2</source>
        <translation>Die Anfrage an %1 ist fehlgeschlagen: %2</translation>
    </message>
</context>
<context>
    <name>Notifications</name>
    <message>
        <source>The notification couldn’t be shown: %1</source>
        <translation>Die Benachrichtigung konnte nicht angezeigt werden: %1</translation>
    </message>
</context>
<context>
    <name>RelativeTime</name>
    <message numerus="yes">
        <source>%Ln s ago</source>
        <translation><numerusform>vor %Ln Sekunde</numerusform><numerusform>vor %Ln Sekunden</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>%Ln min ago</source>
        <translation><numerusform>vor %Ln Minute</numerusform><numerusform>vor %Ln Minuten</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>%Ln h ago</source>
        <translation><numerusform>vor %Ln Stunde</numerusform><numerusform>vor %Ln Stunden</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>%Ln d ago</source>
        <translation><numerusform>vor %Ln Tag</numerusform><numerusform>vor %Ln Tagen</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>%Ln seconds ago</source>
        <translation><numerusform>vor %Ln Sekunde</numerusform><numerusform>vor %Ln Sekunden</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>%Ln minutes ago</source>
        <translation><numerusform>vor %Ln Minute</numerusform><numerusform>vor %Ln Minuten</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>%Ln hours ago</source>
        <translation><numerusform>vor %Ln Stunde</numerusform><numerusform>vor %Ln Stunden</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>%Ln days ago</source>
        <translation><numerusform>vor %Ln Tag</numerusform><numerusform>vor %Ln Tagen</numerusform></translation>
    </message>
</context>
<context>
    <name>RepositoriesSettingsView</name>
    <message>
        <source>Repositories</source>
        <translation>Repositorys</translation>
    </message>
    <message>
        <source>Choose which repositories Vantrel monitors.</source>
        <translation>Wählen Sie, welche Repositorys Vantrel überwacht.</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>Aktualisieren</translation>
    </message>
    <message>
        <source>Enable all</source>
        <translation>Alle aktivieren</translation>
    </message>
    <message>
        <source>Disable all</source>
        <translation>Alle deaktivieren</translation>
    </message>
    <message>
        <source>Check the spelling or try a new search.</source>
        <translation>Prüfen Sie die Schreibweise oder versuchen Sie eine neue Suche.</translation>
    </message>
    <message>
        <source>Search repositories</source>
        <translation>Repositorys durchsuchen</translation>
    </message>
    <message>
        <source>Loading repositories…</source>
        <translation>Repositorys werden geladen …</translation>
    </message>
    <message>
        <source>Refreshing repositories</source>
        <translation>Repositorys werden aktualisiert</translation>
    </message>
    <message>
        <source>Refresh repositories</source>
        <translation>Repositorys aktualisieren</translation>
    </message>
    <message>
        <source>No Results</source>
        <translation>Keine Ergebnisse</translation>
    </message>
    <message>
        <source>No Results for “%1”</source>
        <translation>Keine Ergebnisse für „%1“</translation>
    </message>
</context>
<context>
    <name>SettingsView</name>
    <message>
        <source>Vantrel Settings</source>
        <translation>Vantrel-Einstellungen</translation>
    </message>
    <message>
        <source>Accounts</source>
        <translation>Konten</translation>
    </message>
    <message>
        <source>Repositories</source>
        <translation>Repositorys</translation>
    </message>
    <message>
        <source>General</source>
        <translation>Allgemein</translation>
    </message>
</context>
<context>
    <name>StatusCommand</name>
    <message>
        <source>Vantrel is not running, and its saved deployments cannot be read: %1</source>
        <translation>Vantrel läuft nicht, und die gespeicherten Deployments können nicht gelesen werden: %1</translation>
    </message>
    <message>
        <source>unknown option "%1"</source>
        <translation>unbekannte Option „%1“</translation>
    </message>
    <message>
        <source>unexpected argument "%1"</source>
        <translation>unerwartetes Argument „%1“</translation>
    </message>
    <message>
        <source>--json and --waybar cannot be combined</source>
        <translation>--json und --waybar können nicht kombiniert werden</translation>
    </message>
    <message>
        <source>Usage: vantrel status [--json | --waybar] [--watch]
Prints the deployment status of the running Vantrel, or the saved one when none runs.

  --json    one JSON object: state, counts, source and the deployments
  --waybar  one JSON object for a waybar custom module
  --watch   print a new line at every change, until the output is closed

Exit status: 0 when it printed, 2 for a wrong option, 3 when Vantrel is not running and
nothing is saved.</source>
        <translation>Aufruf: vantrel status [--json | --waybar] [--watch]
Gibt den Deployment-Status des laufenden Vantrel aus, oder den gespeicherten, wenn keines läuft.

  --json    ein JSON-Objekt: Zustand, Anzahlen, Quelle und die Deployments
  --waybar  ein JSON-Objekt für ein benutzerdefiniertes waybar-Modul
  --watch   bei jeder Änderung eine neue Zeile ausgeben, bis die Ausgabe geschlossen wird

Rückgabewert: 0, wenn etwas ausgegeben wurde, 2 bei einer falschen Option, 3, wenn Vantrel
nicht läuft und nichts gespeichert ist.</translation>
    </message>
    <message>
        <source>Try "vantrel status --help".</source>
        <translation>Siehe „vantrel status --help“.</translation>
    </message>
    <message>
        <source>Vantrel is not running, and no deployments are saved.</source>
        <translation>Vantrel läuft nicht, und es sind keine Deployments gespeichert.</translation>
    </message>
</context>
<context>
    <name>StatusReport</name>
    <message numerus="yes">
        <source>%n active</source>
        <translation><numerusform>%n läuft</numerusform><numerusform>%n laufen</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>%n failed</source>
        <translation><numerusform>%n fehlgeschlagen</numerusform><numerusform>%n fehlgeschlagen</numerusform></translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message numerus="yes">
        <source>and %n more</source>
        <translation><numerusform>und %n weiteres</numerusform><numerusform>und %n weitere</numerusform></translation>
    </message>
</context>
<context>
    <name>VantrelApp</name>
    <message>
        <source>Show Deployments</source>
        <translation>Deployments anzeigen</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>Aktualisieren</translation>
    </message>
    <message>
        <source>Settings…</source>
        <translation>Einstellungen …</translation>
    </message>
    <message>
        <source>Quit Vantrel</source>
        <translation>Vantrel beenden</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>Watches the GitHub deployments of your repositories and tells you when one fails.</source>
        <translation>Beobachtet die GitHub-Deployments Ihrer Repositorys und meldet, wenn eines fehlschlägt.</translation>
    </message>
    <message>
        <source>Print the deployment status and exit (see "vantrel status --help").</source>
        <translation>Den Deployment-Status ausgeben und beenden (siehe „vantrel status --help“).</translation>
    </message>
    <message>
        <source>Open the settings window.</source>
        <translation>Das Einstellungsfenster öffnen.</translation>
    </message>
    <message>
        <source>Open the settings window on PAGE (accounts, repositories, general).</source>
        <translation>Das Einstellungsfenster auf Seite PAGE öffnen (accounts, repositories, general).</translation>
    </message>
    <message>
        <source>Start connecting a GitHub account.</source>
        <translation>Mit dem Verbinden eines GitHub-Kontos beginnen.</translation>
    </message>
</context>
</TS>
