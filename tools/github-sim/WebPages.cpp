/*
 * Answers browser requests with small HTML pages built from the shared SimWorld, plus one fixed
 * image. handleWebPage decodes the path and tries the fixed routes first, then reads the path as
 * owner, repository and the rest, which repositoryPage turns into a page. The device form is the
 * one place that changes the world: its POST moves a pending DeviceAuthorization to Approved or
 * Denied and records the approving user. Whatever matches no route ends in the same 404 page.
 */
#include "Endpoints.h"

#include <QRegularExpression>

namespace sim {

namespace {
// Turns <, >, & and double quotes into entities, so a"b becomes a&quot;b. Single quotes pass
// through, which is why attributes that hold such text are written with double quotes.
QString esc(const QString& text) {
    return text.toHtmlEscaped();
}

// Also the reply to a method a page does not take, so callers see 404 there and not 405.
HttpResponse notFound() {
    return HttpResponse::html(404, "Page not found",
                              "<h1>404</h1><p>This is not the web page you are looking for.</p>");
}

// fromRawData neither copies nor measures the bytes: the literal lives as long as the program, and
// the explicit 74 is needed because the data contains zero bytes.
HttpResponse avatar() {
    // An 8x8 blue square: enough for a client to decode an image.
    static const QByteArray png = QByteArray::fromRawData(
        "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x08\x00\x00\x00\x08\x08"
        "\x02"
        "\x00\x00\x00\x4b\x6d\x29\xdc\x00\x00\x00\x11\x49\x44\x41\x54\x78\xda\x63\xc8\xea\x59\x8f\x15\x31\x0c"
        "\x2d"
        "\x09\x00\x0e\xef\x69\x41\x31\x58\x12\x36\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
        74);
    HttpResponse response;
    response.headers.push_back({"Content-Type", "image/png"});
    response.headers.push_back({"Cache-Control", "max-age=300"});
    response.body = png;
    return response;
}

// Refusals come back through this page too, with status 200, the notice on top and the typed code
// still in the field. Both buttons are named action and a browser submits only the pressed one,
// which is how the POST learns approve from deny.
HttpResponse verificationPage(const QString& prefill, const QString& notice) {
    QString body = "<h1>Device activation</h1>";
    if (!notice.isEmpty())
        body += "<p class=\"notice\">" + esc(notice) + "</p>";
    body +=
        "<form method=\"post\" action=\"/login/device\">"
        "<label for=\"user_code\">Enter the code displayed on your device</label><br>"
        "<input id=\"user_code\" name=\"user_code\" autocomplete=\"off\" placeholder=\"XXXX-XXXX\" value=\"" +
        esc(prefill) +
        "\"><br>"
        "<button name=\"action\" value=\"approve\">Authorize</button> "
        "<button name=\"action\" value=\"deny\">Deny</button>"
        "</form>";
    return HttpResponse::html(200, "Device activation", body);
}

// GET only shows the form, filled from the query's user_code if there is one; a decision needs a
// POST.
HttpResponse verification(const HttpRequest& request, RequestContext& context) {
    if (request.method == "GET")
        return verificationPage(formValue(decodeForm(request.query), "user_code"), {});
    if (request.method != "POST")
        return notFound();
    SimWorld& world = context.world;
    const FormFields form = decodeForm(request.body);
    const QString userCode = formValue(form, "user_code");
    const QString action = formValue(form, "action");
    const int index = world.deviceByUserCode(userCode);
    // An unknown code and an unknown action share one message. This test must stay ahead of the
    // lookup below, where -1 would index outside deviceCodes.
    if (index < 0 || (action != "approve" && action != "deny"))
        return verificationPage(userCode,
                                "That code is not valid. Check the code on your device and try again.");
    DeviceAuthorization& device = world.deviceCodes[index];
    // The expiry second itself is too late: with expiresAt 1900, a request at 1900 is refused.
    // Expiry is tested before status, so an old approved code reports that it expired.
    if (device.forcedExpired || context.now >= device.expiresAt)
        return verificationPage(userCode, "That code has expired. Start again on your device.");
    // A decision is final: a second submit cannot turn Denied into Approved or the reverse.
    if (device.status != DeviceAuthorization::Status::Pending)
        return verificationPage(userCode, "That code was already used.");
    if (action == "deny") {
        device.status = DeviceAuthorization::Status::Denied;
        return HttpResponse::html(200, "Access denied",
                                  "<h1>Access denied</h1><p>The device " + esc(device.userCode) +
                                      " was not connected.</p>");
    }
    // Denying needs no user, so this check waits until here. Approval does, because the index is
    // stored and then used to read accounts.
    if (world.deviceFlow.user < 0)
        return verificationPage(userCode, "The scenario has no user to sign in as.");
    device.status = DeviceAuthorization::Status::Approved;
    device.approvedUser = world.deviceFlow.user;
    return HttpResponse::html(200, "Congratulations, you're all set!",
                              "<h1>Congratulations, you're all set!</h1><p>Signed in as " +
                                  esc(world.accounts[device.approvedUser].login) + ". Your device " +
                                  esc(device.userCode) + " is now connected to " + esc(world.appSlug) +
                                  ".</p>");
}

// rest is what follows owner and name, without a leading slash; empty means the repository's front
// page.
HttpResponse repositoryPage(RequestContext& context, int repository, const QString& rest) {
    SimWorld& world = context.world;
    const Repository& repo = world.repositories[repository];
    const QString fullName = world.fullName(repo);
    if (rest.isEmpty())
        return HttpResponse::html(200, fullName,
                                  "<h1>" + esc(fullName) + "</h1><p>" +
                                      esc(repo.description.value_or(QString())) + "</p><p><a href=\"/" +
                                      esc(fullName) + "/deployments\">Deployments</a></p>");
    if (rest == "deployments") {
        QString rows;
        int shown = 0;
        // The index list is oldest first, so walking it backwards shows the newest on top. With 60
        // deployments the rows run from position 59 down to 10.
        for (auto it = repo.deployments.rbegin(); it != repo.deployments.rend() && shown < 50;
             ++it, ++shown) {
            const Deployment& deployment = world.deployments[*it];
            rows += "<tr><td>" + esc(deployment.environment.value_or(QString())) + "</td><td>" +
                    esc(deployment.state.value_or(QString())) + "</td><td>" +
                    esc(isoTime(deployment.createdAt)) + "</td><td><code>" +
                    esc(deployment.commitOid.left(7)) + "</code></td></tr>";
        }
        return HttpResponse::html(200, "Deployments · " + fullName,
                                  "<h1>Deployments of " + esc(fullName) +
                                      "</h1><table><tr><th>Environment</th><th>State</th><th>Created</th>"
                                      "<th>Commit</th></tr>" +
                                      rows + "</table>");
    }
    // Any number gets the same page, since no run is looked up. Text after the number, as in
    // actions/runs/42/jobs, does not match and gives 404.
    static const QRegularExpression run("^actions/runs/(\\d+)$");
    const QRegularExpressionMatch match = run.match(rest);
    if (match.hasMatch())
        return HttpResponse::html(200, "Run " + match.captured(1) + " · " + fullName,
                                  "<h1>Workflow run " + esc(match.captured(1)) + "</h1><p>" + esc(fullName) +
                                      "</p><pre>Set up job\nRun deploy\nComplete job</pre>");
    return notFound();
}
} // namespace

HttpResponse handleWebPage(const HttpRequest& request, RequestContext& context) {
    SimWorld& world = context.world;
    // Decoding comes before every comparison and before the split, so an encoded slash separates
    // parts like a plain one.
    const QString path = QString::fromUtf8(QByteArray::fromPercentEncoding(request.path));
    // Must precede the GET check, because this is the one page that accepts POST.
    if (path == "/login/device")
        return verification(request, context);
    if (request.method != "GET")
        return notFound();
    if (path == "/")
        return HttpResponse::html(
            200, "GitHub simulator",
            "<h1>GitHub simulator</h1><p>API below <code>/api/</code>, control below "
            "<code>/_sim/</code>, device activation at <a href=\"/login/device\">/login/device</a>.</p>");
    if (path.startsWith("/avatars/"))
        return avatar();
    static const QRegularExpression install("^/apps/([^/]+)/installations/new/?$");
    const QRegularExpressionMatch installMatch = install.match(path);
    if (installMatch.hasMatch()) {
        // The slug is compared with case, unlike repository names, which are looked up in lower
        // case.
        if (installMatch.captured(1) != world.appSlug)
            return notFound();
        return HttpResponse::html(200, "Install " + world.appSlug,
                                  "<h1>Install " + esc(world.appSlug) +
                                      "</h1><p>Choose where to install this app. (The simulator keeps its "
                                      "installations in the scenario.)</p>");
    }
    // mid(1) drops the leading slash: /octo/app/actions/runs/42 gives octo, app, actions, runs,
    // 42, and the last three are joined again as the rest. /octo/app and /octo/app/ both leave an
    // empty rest.
    const QStringList parts = path.mid(1).split('/');
    if (parts.size() >= 2) {
        const int repository = world.repositoryByFullName(parts[0] + '/' + parts[1]);
        if (repository >= 0)
            return repositoryPage(context, repository, parts.mid(2).join('/'));
    }
    return notFound();
}

} // namespace sim
