# German texts for the catalogue: (context, source) -> translation; a list for plural forms
# (singular, plural). fill-catalogue writes them into src/Resources/translations/vantrel_de.ts.
T = {
 ("AccountsSettingsView", "Connected"): "Verbunden",
 ("AccountsSettingsView", "Refreshing access"): "Zugang wird erneuert",
 ("AccountsSettingsView", "Reconnect required"): "Erneute Verbindung nötig",
 ("AccountsSettingsView", "Disconnected"): "Getrennt",
 ("AccountsSettingsView", "GitHub accounts"): "GitHub-Konten",
 ("AccountsSettingsView", "Connect each GitHub identity, then install Vantrel on its personal account or organisations."):
    "Verbinden Sie jede GitHub-Identität und installieren Sie Vantrel dann in deren persönlichem Konto oder Organisationen.",
 ("AccountsSettingsView", "Add account"): "Konto hinzufügen",
 ("AccountsSettingsView", "Enter this code on GitHub"): "Geben Sie diesen Code bei GitHub ein",
 ("AccountsSettingsView", "After authorization, GitHub will ask which account or organisation Vantrel can access."):
    "Nach der Autorisierung fragt GitHub, auf welches Konto oder welche Organisation Vantrel zugreifen darf.",
 ("AccountsSettingsView", "Copy code"): "Code kopieren",
 ("AccountsSettingsView", "Open GitHub"): "GitHub öffnen",
 ("AccountsSettingsView", "Cancel"): "Abbrechen",
 ("AccountsSettingsView", "No GitHub accounts"): "Keine GitHub-Konten",
 ("AccountsSettingsView", "Add an account to begin choosing installations."): "Fügen Sie ein Konto hinzu, um Installationen auszuwählen.",
 ("AccountsSettingsView", "Installations"): "Installationen",
 ("AccountsSettingsView", "Manage on GitHub"): "Auf GitHub verwalten",
 ("AccountsSettingsView", "Remove"): "Entfernen",
 ("AccountsSettingsView", "User"): "Benutzer",
 ("AccountsSettingsView", "Organization"): "Organisation",
 ("AppConfiguration", "%1 is not a valid http or https URL: %2"): "%1 ist keine gültige http- oder https-URL: %2",
 ("AppConfiguration", "%1 uses plain http to %2; tokens are only sent over https (plain http is allowed for 127.0.0.1 and localhost only)."):
    "%1 verwendet unverschlüsseltes http zu %2; Tokens werden nur über https gesendet (unverschlüsseltes http ist nur für 127.0.0.1 und localhost erlaubt).",
 ("AppConfiguration", "The GitHub web URL %1 does not belong to the API at %2; sign-ins and tokens are only sent to the server that issued them."):
    "Die GitHub-Web-URL %1 gehört nicht zur API unter %2; Anmeldungen und Tokens werden nur an den Server gesendet, der sie ausgestellt hat.",
 ("KeychainCredentialStore", "Vantrel GitHub sign-in (%1)"): "Vantrel-Anmeldung bei GitHub (%1)",
 ("KeychainCredentialStore", "The keyring could not store the GitHub sign-in."): "Der Schlüsselbund konnte die GitHub-Anmeldung nicht speichern.",
 ("KeychainCredentialStore", "The keyring is locked. Unlock it to let Vantrel store GitHub sign-ins."):
    "Der Schlüsselbund ist gesperrt. Entsperren Sie ihn, damit Vantrel GitHub-Anmeldungen speichern kann.",
 ("KeychainCredentialStore", "The keyring library could not be loaded (%1). Install libsecret to store GitHub sign-ins."):
    "Die Schlüsselbund-Bibliothek konnte nicht geladen werden (%1). Installieren Sie libsecret, um GitHub-Anmeldungen zu speichern.",
 ("KeychainCredentialStore", "No secret service is available. Install and start GNOME Keyring or KWallet to store GitHub sign-ins."):
    "Kein Geheimnisdienst verfügbar. Installieren und starten Sie GNOME Keyring oder KWallet, um GitHub-Anmeldungen zu speichern.",
 ("KeychainCredentialStore", "The keyring could not store the GitHub sign-in: "): "Der Schlüsselbund konnte die GitHub-Anmeldung nicht speichern: ",
 ("KeychainCredentialStore", "The keyring returned no data for the GitHub sign-in."): "Der Schlüsselbund lieferte keine Daten für die GitHub-Anmeldung.",
 ("DeploymentCache", "The saved deployments in “%1” cannot be read: %2."): "Die gespeicherten Deployments in „%1“ können nicht gelesen werden: %2.",
 ("DeploymentCache", "The folder “%1” could not be created."): "Der Ordner „%1“ konnte nicht angelegt werden.",
 ("DeploymentClientError", "GitHub returned invalid deployment data."): "GitHub lieferte ungültige Deployment-Daten.",
 ("DeploymentListView", "Deployments"): "Deployments",
 ("DeploymentListView", "In progress"): "Läuft",
 ("DeploymentListView", "Failed"): "Fehlgeschlagen",
 ("DeploymentListView", "Completed"): "Abgeschlossen",
 ("DeploymentMonitor", "Showing saved deployment data."): "Gespeicherte Deployment-Daten werden angezeigt.",
 ("DeploymentNotifier", "%1 failed"): "%1 fehlgeschlagen",
 ("DeploymentNotifier", "The deployment did not complete successfully."): "Das Deployment wurde nicht erfolgreich abgeschlossen.",
 ("DeploymentNotifier", "%1 deployed"): "%1 bereitgestellt",
 ("DeploymentNotifier", "The deployment completed successfully."): "Das Deployment wurde erfolgreich abgeschlossen.",
 ("DeploymentRowView", "Queued"): "In der Warteschlange",
 ("DeploymentRowView", "Pending"): "Ausstehend",
 ("DeploymentRowView", "Waiting"): "Wartet",
 ("DeploymentRowView", "In progress"): "Läuft",
 ("DeploymentRowView", "Succeeded"): "Erfolgreich",
 ("DeploymentRowView", "Failed"): "Fehlgeschlagen",
 ("DeploymentRowView", "Error"): "Fehler",
 ("DeploymentRowView", "Inactive"): "Inaktiv",
 ("DeploymentRowView", "Unknown"): "Unbekannt",
 ("DeploymentRowView", "Open "): "Öffnen: ",
 ("DeploymentRowView", "·"): "·",
 ("DeploymentRowView", "Shift+Enter opens the environment %1"): "Umschalt+Eingabe öffnet die Umgebung %1",
 ("Errors", "The data couldn’t be read because it isn’t in the correct format (%1)."):
    "Die Daten konnten nicht gelesen werden, da sie nicht das richtige Format haben (%1).",
 ("Errors", "The data couldn’t be read because it isn’t in the correct format (%1 at “%2”)."):
    "Die Daten konnten nicht gelesen werden, da sie nicht das richtige Format haben (%1 bei „%2“).",
 ("Errors", "The operation was cancelled."): "Der Vorgang wurde abgebrochen.",
 ("Errors", "An unknown error occurred."): "Ein unbekannter Fehler ist aufgetreten.",
 ("FreedesktopNotificationCenter", "Open"): "Öffnen",
 ("FreedesktopNotificationCenter", "The notification server answered without a notification id."):
    "Der Benachrichtigungsdienst antwortete ohne Benachrichtigungskennung.",
 ("GeneralSettingsStore", "No notification service is running."): "Es läuft kein Benachrichtigungsdienst.",
 ("GeneralSettingsStore", "Notifications are disabled for Vantrel in System Settings."):
    "Benachrichtigungen sind für Vantrel in den Systemeinstellungen deaktiviert.",
 ("GeneralSettingsView", "GitHub limit"): "GitHub-Limit",
 ("GeneralSettingsView", "Notifications"): "Benachrichtigungen",
 ("GeneralSettingsView", "Notify me when deployments fail"): "Benachrichtigen, wenn Deployments fehlschlagen",
 ("GeneralSettingsView", "Notify me when deployments succeed"): "Benachrichtigen, wenn Deployments gelingen",
 ("GeneralSettingsView", "Vantrel sends one notification when a deployment changes to a selected result."):
    "Vantrel sendet eine Benachrichtigung, wenn ein Deployment ein ausgewähltes Ergebnis erreicht.",
 ("GeneralSettingsView", "Open Notification Settings"): "Benachrichtigungseinstellungen öffnen",
 ("GeneralSettingsView", "Startup"): "Start",
 ("GeneralSettingsView", "Launch Vantrel at login"): "Vantrel bei der Anmeldung starten",
 ("GeneralSettingsView", "Keep deployment monitoring available after you sign in."):
    "Die Deployment-Überwachung steht nach der Anmeldung bereit.",
 ("GitHubClientError", "GitHub returned an access token that cannot be used."): "GitHub lieferte ein Zugriffstoken, das nicht verwendet werden kann.",
 ("GitHubClientError", "GitHub returned HTTP %1."): "GitHub antwortete mit HTTP %1.",
 ("GitHubClientError", "GitHub listed more than %1 pages."): "GitHub lieferte mehr als %1 Seiten.",
 ("GitHubClientError", "Vantrel’s GitHub App client ID is missing."): "Die Client-ID der GitHub-App von Vantrel fehlt.",
 ("GitHubClientError", "GitHub returned an invalid response."): "GitHub lieferte eine ungültige Antwort.",
 ("GitHubClientError", "GitHub authorization was cancelled."): "Die GitHub-Autorisierung wurde abgebrochen.",
 ("GitHubClientError", "The GitHub authorization code expired."): "Der GitHub-Autorisierungscode ist abgelaufen.",
 ("GitHubClientError", "GitHub did not return an access token."): "GitHub lieferte kein Zugriffstoken.",
 ("GitHubClientError", "This GitHub account needs to be connected again."): "Dieses GitHub-Konto muss erneut verbunden werden.",
 ("MenuBarView", "No recent deployments"): "Keine aktuellen Deployments",
 ("MenuBarView", "Offline"): "Keine Netzwerkverbindung",
 ("BudgetSummary", "%L1 GitHub points left this hour"): "Noch %L1 GitHub-Punkte in dieser Stunde",
 ("BudgetSummary", "Full refresh when GitHub's limit resets, to stay within it"):
    "Vollständige Aktualisierung erst, wenn GitHubs Limit zurückgesetzt wird, um darin zu bleiben",
 ("BudgetSummary", "%1 s"): "%1 s",
 ("BudgetSummary", "%1 min"): "%1 Min.",
 ("BudgetSummary", "Full refresh every %1 to stay within GitHub's limit"):
    "Vollständige Aktualisierung alle %1, um in GitHubs Limit zu bleiben",
 ("MenuBarView", "Active deployments and results from the last 24 hours appear here."):
    "Laufende Deployments und Ergebnisse der letzten 24 Stunden erscheinen hier.",
 ("MenuBarView", "Refreshing deployments"): "Deployments werden aktualisiert",
 ("MenuBarView", "Deployment in progress"): "Deployment läuft",
 ("MenuBarView", "GitHub deployments"): "GitHub-Deployments",
 ("MenuBarView", "Showing saved data"): "Gespeicherte Daten",
 ("MenuBarView", "Paused until "): "Pausiert bis ",
 ("MenuBarView", "Connect GitHub"): "GitHub verbinden",
 ("MenuBarView", "Vantrel"): "Vantrel",
 ("MenuBarView", "Refresh"): "Aktualisieren",
 ("MenuBarView", "Settings"): "Einstellungen",
 ("MenuBarView", "Open Settings"): "Einstellungen öffnen",
 ("MenuBarView", "Enter this code on GitHub"): "Geben Sie diesen Code bei GitHub ein",
 ("MenuBarView", "The code has been copied. After authorization, GitHub will ask which account or organisation Vantrel can access."):
    "Der Code wurde kopiert. Nach der Autorisierung fragt GitHub, auf welches Konto oder welche Organisation Vantrel zugreifen darf.",
 ("MenuBarView", "Copy code"): "Code kopieren",
 ("MenuBarView", "Open GitHub"): "GitHub öffnen",
 ("MenuBarView", "Cancel"): "Abbrechen",
 ("MenuBarView", "Connect a GitHub account, then choose the personal account or organisation where Vantrel should be installed."):
    "Verbinden Sie ein GitHub-Konto und wählen Sie dann das persönliche Konto oder die Organisation, in der Vantrel installiert werden soll.",
 ("MenuBarView", "Add GitHub account"): "GitHub-Konto hinzufügen",
 ("MenuBarView", "Loading deployments…"): "Deployments werden geladen …",
 ("MenuBarView", "Quit"): "Beenden",
 ("MenuBarView", "Refresh deployments"): "Deployments aktualisieren",
 ("MenuBarView", "Updated "): "Aktualisiert ",
 ("Network", "The answer from %1 is larger than %2 MB."): "Die Antwort von %1 ist größer als %2 MB.",
 ("Network", "The request timed out."): "Die Anfrage hat das Zeitlimit überschritten.",
 ("Network", "The server %1 could not be found."): "Der Server %1 wurde nicht gefunden.",
 ("Network", "Could not connect to %1."): "Keine Verbindung zu %1 möglich.",
 ("Network", "The secure connection to %1 failed."): "Die sichere Verbindung zu %1 ist fehlgeschlagen.",
 ("Network", "The connection to %1 closed unexpectedly."): "Die Verbindung zu %1 wurde unerwartet beendet.",
 ("Network", "The answer from %1 could not be decoded."): "Die Antwort von %1 konnte nicht entpackt werden.",
 ("Network", "%1 did not answer in HTTP."): "%1 hat nicht mit HTTP geantwortet.",
 ("Network", "The request to %1 failed: %2"): "Die Anfrage an %1 ist fehlgeschlagen: %2",
 ("Notifications", "The notification couldn’t be shown: %1"): "Die Benachrichtigung konnte nicht angezeigt werden: %1",
 ("RelativeTime", "%Ln s ago"): ["vor %Ln Sekunde", "vor %Ln Sekunden"],
 ("RelativeTime", "%Ln min ago"): ["vor %Ln Minute", "vor %Ln Minuten"],
 ("RelativeTime", "%Ln h ago"): ["vor %Ln Stunde", "vor %Ln Stunden"],
 ("RelativeTime", "%Ln d ago"): ["vor %Ln Tag", "vor %Ln Tagen"],
 ("RelativeTime", "%Ln seconds ago"): ["vor %Ln Sekunde", "vor %Ln Sekunden"],
 ("RelativeTime", "%Ln minutes ago"): ["vor %Ln Minute", "vor %Ln Minuten"],
 ("RelativeTime", "%Ln hours ago"): ["vor %Ln Stunde", "vor %Ln Stunden"],
 ("RelativeTime", "%Ln days ago"): ["vor %Ln Tag", "vor %Ln Tagen"],
 ("RepositoriesSettingsView", "Repositories"): "Repositorys",
 ("RepositoriesSettingsView", "Choose which repositories Vantrel monitors."): "Wählen Sie, welche Repositorys Vantrel überwacht.",
 ("RepositoriesSettingsView", "Refresh"): "Aktualisieren",
 ("RepositoriesSettingsView", "Enable all"): "Alle aktivieren",
 ("RepositoriesSettingsView", "Disable all"): "Alle deaktivieren",
 ("RepositoriesSettingsView", "Check the spelling or try a new search."): "Prüfen Sie die Schreibweise oder versuchen Sie eine neue Suche.",
 ("RepositoriesSettingsView", "Search repositories"): "Repositorys durchsuchen",
 ("RepositoriesSettingsView", "Loading repositories…"): "Repositorys werden geladen …",
 ("RepositoriesSettingsView", "Refreshing repositories"): "Repositorys werden aktualisiert",
 ("RepositoriesSettingsView", "Refresh repositories"): "Repositorys aktualisieren",
 ("RepositoriesSettingsView", "No Results"): "Keine Ergebnisse",
 ("RepositoriesSettingsView", "No Results for “%1”"): "Keine Ergebnisse für „%1“",
 ("SettingsView", "Vantrel Settings"): "Vantrel-Einstellungen",
 ("SettingsView", "Accounts"): "Konten",
 ("SettingsView", "Repositories"): "Repositorys",
 ("SettingsView", "General"): "Allgemein",
 ("StatusCommand", "Vantrel is not running, and its saved deployments cannot be read: %1"):
    "Vantrel läuft nicht, und die gespeicherten Deployments können nicht gelesen werden: %1",
 ("StatusCommand", "unknown option \"%1\""): "unbekannte Option „%1“",
 ("StatusCommand", "unexpected argument \"%1\""): "unerwartetes Argument „%1“",
 ("StatusCommand", "--json and --waybar cannot be combined"): "--json und --waybar können nicht kombiniert werden",
 ("StatusCommand", "Try \"vantrel status --help\"."): "Siehe „vantrel status --help“.",
 ("StatusCommand", "Vantrel is not running, and no deployments are saved."): "Vantrel läuft nicht, und es sind keine Deployments gespeichert.",
 ("StatusReport", "%n active"): ["%n läuft", "%n laufen"],
 ("StatusReport", "%n failed"): ["%n fehlgeschlagen", "%n fehlgeschlagen"],
 ("StatusReport", "%1: %2"): "%1: %2",
 ("StatusReport", "and %n more"): ["und %n weiteres", "und %n weitere"],
 ("VantrelApp", "Show Deployments"): "Deployments anzeigen",
 ("VantrelApp", "Refresh"): "Aktualisieren",
 ("VantrelApp", "Settings…"): "Einstellungen …",
 ("VantrelApp", "Quit Vantrel"): "Vantrel beenden",
 ("LoginItem", "Could not create the autostart folder “%1”."): "Der Autostart-Ordner „%1“ konnte nicht angelegt werden.",
 ("LoginItem", "Watch GitHub deployments"): "GitHub-Deployments beobachten",
 ("LoginItem", "Could not write the login item “%1”: %2"): "Der Anmeldeeintrag „%1“ konnte nicht geschrieben werden: %2",
 ("LoginItem", "Could not remove the login item “%1”: %2"): "Der Anmeldeeintrag „%1“ konnte nicht entfernt werden: %2",
 ("main", "Watches the GitHub deployments of your repositories and tells you when one fails."):
    "Beobachtet die GitHub-Deployments Ihrer Repositorys und meldet, wenn eines fehlschlägt.",
 ("main", "Print the deployment status and exit (see \"vantrel status --help\")."):
    "Den Deployment-Status ausgeben und beenden (siehe „vantrel status --help“).",
 ("main", "Open the settings window."): "Das Einstellungsfenster öffnen.",
 ("main", "Open the settings window on PAGE (accounts, repositories, general)."):
    "Das Einstellungsfenster auf Seite PAGE öffnen (accounts, repositories, general).",
 ("main", "Start connecting a GitHub account."): "Mit dem Verbinden eines GitHub-Kontos beginnen.",
}

HELP_EN = ("Usage: vantrel status [--json | --waybar] [--watch]\n"
           "Prints the deployment status of the running Vantrel, or the saved one when none runs.\n"
           "\n"
           "  --json    one JSON object: state, counts, source and the deployments\n"
           "  --waybar  one JSON object for a waybar custom module\n"
           "  --watch   print a new line at every change, until the output is closed\n"
           "\n"
           "Exit status: 0 when it printed, 2 for a wrong option, 3 when Vantrel is not running and\n"
           "nothing is saved.")
T[("StatusCommand", HELP_EN)] = (
           "Aufruf: vantrel status [--json | --waybar] [--watch]\n"
           "Gibt den Deployment-Status des laufenden Vantrel aus, oder den gespeicherten, wenn keines läuft.\n"
           "\n"
           "  --json    ein JSON-Objekt: Zustand, Anzahlen, Quelle und die Deployments\n"
           "  --waybar  ein JSON-Objekt für ein benutzerdefiniertes waybar-Modul\n"
           "  --watch   bei jeder Änderung eine neue Zeile ausgeben, bis die Ausgabe geschlossen wird\n"
           "\n"
           "Rückgabewert: 0, wenn etwas ausgegeben wurde, 2 bei einer falschen Option, 3, wenn Vantrel\n"
           "nicht läuft und nichts gespeichert ist.")
