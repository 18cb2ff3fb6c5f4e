<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de" sourcelanguage="en">
<context>
    <name>AccountsSettingsView</name>
    <message>
        <source>Connected</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Refreshing access</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reconnect required</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disconnected</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>GitHub accounts</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connect each GitHub identity, then install Vantrel on its personal account or organisations.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add account</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enter this code on GitHub</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>After authorization, GitHub will ask which account or organisation Vantrel can access.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy code</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open GitHub</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No GitHub accounts</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add an account to begin choosing installations.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Installations</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Manage on GitHub</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>AppConfiguration</name>
    <message>
        <source>%1 is not a valid http or https URL: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 uses plain http to %2; tokens are only sent over https (plain http is allowed for 127.0.0.1 and localhost only).</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CredentialStoreError</name>
    <message>
        <source>The keyring returned no data for the GitHub sign-in.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DeploymentCache</name>
    <message>
        <source>The folder “%1” could not be created.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DeploymentClientError</name>
    <message>
        <source>GitHub returned invalid deployment data.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DeploymentListView</name>
    <message>
        <source>Deployments</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>In progress</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Completed</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DeploymentMonitor</name>
    <message>
        <source>Showing saved deployment data.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DeploymentNotifier</name>
    <message>
        <source>%1 failed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The deployment did not complete successfully.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 deployed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The deployment completed successfully.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DeploymentRowView</name>
    <message>
        <source>Queued</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pending</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Waiting</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>In progress</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Succeeded</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Inactive</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>·</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Errors</name>
    <message>
        <source>The data couldn’t be read because it isn’t in the correct format (%1).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The data couldn’t be read because it isn’t in the correct format (%1 at “%2”).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The operation was cancelled.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>An unknown error occurred.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>FreedesktopNotificationCenter</name>
    <message>
        <source>Open</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The notification server answered without a notification id.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>GeneralSettingsStore</name>
    <message>
        <source>Notifications are disabled for Vantrel in System Settings.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>GeneralSettingsView</name>
    <message>
        <source>Notifications</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Notify me when deployments fail</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Notify me when deployments succeed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Vantrel sends one notification when a deployment changes to a selected result.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open Notification Settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Startup</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Launch Vantrel at login</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Keep deployment monitoring available after you sign in.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>GitHubClientError</name>
    <message>
        <source>GitHub returned HTTP %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Vantrel’s GitHub App client ID is missing.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>GitHub returned an invalid response.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>GitHub authorization was cancelled.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The GitHub authorization code expired.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>GitHub did not return an access token.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This GitHub account needs to be connected again.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KeychainCredentialStore</name>
    <message>
        <source>Vantrel GitHub sign-in (%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The keyring could not store the GitHub sign-in.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The keyring is locked. Unlock it to let Vantrel store GitHub sign-ins.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>MenuBarView</name>
    <message>
        <source>No recent deployments</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Active deployments and results from the last 24 hours appear here.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Refreshing deployments</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Deployment in progress</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>GitHub deployments</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Showing saved data</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Paused until </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connect GitHub</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Vantrel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open Settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enter this code on GitHub</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The code has been copied. After authorization, GitHub will ask which account or organisation Vantrel can access.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy code</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open GitHub</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connect a GitHub account, then choose the personal account or organisation where Vantrel should be installed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add GitHub account</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Loading deployments…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Refresh deployments</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Updated </source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Network</name>
    <message>
        <source>The answer from %1 is larger than %2 MB.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The request timed out.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Notifications</name>
    <message>
        <source>The notification couldn’t be shown: %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>RelativeTime</name>
    <message numerus="yes">
        <source>%Ln s ago</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln min ago</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln h ago</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln d ago</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
</context>
<context>
    <name>RepositoriesSettingsView</name>
    <message>
        <source>Repositories</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose which repositories Vantrel monitors.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable all</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disable all</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check the spelling or try a new search.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Search repositories</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Loading repositories…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Refreshing repositories</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Refresh repositories</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No Results</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No Results for “%1”</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SettingsView</name>
    <message>
        <source>Vantrel Settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Accounts</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Repositories</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>General</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>StatusCommand</name>
    <message>
        <source>Vantrel is not running, and its saved deployments cannot be read: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>unknown option &quot;%1&quot;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>unexpected argument &quot;%1&quot;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--json and --waybar cannot be combined</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Usage: vantrel status [--json | --waybar] [--watch]
Prints the deployment status of the running Vantrel, or the saved one when none runs.

  --json    one JSON object: state, counts, source and the deployments
  --waybar  one JSON object for a waybar custom module
  --watch   print a new line at every change, until the output is closed

Exit status: 0 when it printed, 2 for a wrong option, 3 when Vantrel is not running and
nothing is saved.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Try &quot;vantrel status --help&quot;.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Vantrel is not running, and no deployments are saved.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>StatusReport</name>
    <message numerus="yes">
        <source>%n active</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n failed</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>and %n more</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
</context>
<context>
    <name>VantrelApp</name>
    <message>
        <source>Show Deployments</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Settings…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quit Vantrel</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>XdgAutostartLoginItem</name>
    <message>
        <source>Could not create the autostart folder “%1”.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Watch GitHub deployments</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not write the login item “%1”: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not remove the login item “%1”: %2</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>Watches the GitHub deployments of your repositories and tells you when one fails.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Print the deployment status and exit (see &quot;vantrel status --help&quot;).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open the settings window.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open the settings window on PAGE (accounts, repositories, general).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start connecting a GitHub account.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
