/*
 * Plays the OAuth device flow and token refresh against the state in SimWorld. A client first gets
 * a device code from handleDeviceCode, then polls handleAccessToken, which sends the request to
 * pollDevice or refresh depending on grant_type. Both end in issueGrant and tokenAnswer when they
 * succeed. Errors are reported in the body with status 200, so clients must look at the "error"
 * field rather than the HTTP status.
 */
#include "Endpoints.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace sim {

namespace {
const char* const DeviceGrant = "urn:ietf:params:oauth:grant-type:device_code";

QString errorDescription(const QString& error) {
    static const QHash<QString, QString> descriptions{
        {"authorization_pending", "The authorization request is still pending."},
        {"slow_down", "Too many requests have been made in the same timeframe."},
        {"expired_token", "The device_code has expired."},
        {"access_denied", "The authorization request was denied."},
        {"incorrect_device_code", "The device_code provided is not valid."},
        {"incorrect_client_credentials", "The client_id and/or client_secret passed are incorrect."},
        {"unsupported_grant_type", "The grant type is not supported."},
        {"device_flow_disabled", "Device Flow must be explicitly enabled for this App"},
        {"bad_refresh_token", "The refresh token passed is incorrect or expired."},
        {"bad_verification_code", "The code passed is incorrect or expired."},
    };
    // An error without an entry, such as a freely chosen queued one, still gets a readable text
    // that names it.
    return descriptions.value(error, QStringLiteral("The request failed: %1.").arg(error));
}

// GitHub answers form-encoded unless the client asks for JSON; numbers become text there.
HttpResponse answer(const HttpRequest& request, const QJsonObject& fields) {
    if (request.header("Accept").contains("application/json"))
        return HttpResponse::json(200, QJsonDocument(fields));
    FormFields form;
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        const QJsonValue value = it.value();
        // Text form has no number type, so 900 is sent as "900". Fields come out sorted by key,
        // because QJsonObject keeps them that way.
        form.append({it.key(), value.isDouble() ? QString::number(value.toInteger()) : value.toString()});
    }
    return HttpResponse::form(200, encodeForm(form));
}

HttpResponse oauthError(const HttpRequest& request, const QString& error, int interval = 0) {
    QJsonObject fields{
        {"error", error},
        {"error_description", errorDescription(error)},
        {"error_uri",
         "https://docs.github.com/developers/apps/authorizing-oauth-apps#error-codes-for-the-device-flow"},
    };
    // The interval is sent only when a caller passes one, which the slow_down answers do to tell
    // the client its new waiting time.
    if (interval > 0)
        fields.insert("interval", interval);
    return answer(request, fields);
}

HttpResponse tokenAnswer(const HttpRequest& request, const SimWorld& world, const Grant& grant) {
    QJsonObject fields{{"access_token", grant.accessToken}, {"token_type", "bearer"}, {"scope", ""}};
    // A grant without a refresh token is answered without any lifetimes, so the client sees a
    // token with no stated expiry.
    if (!grant.refreshToken.isEmpty()) {
        fields.insert("expires_in", world.tokens.accessLifetime);
        fields.insert("refresh_token", grant.refreshToken);
        fields.insert("refresh_token_expires_in", world.tokens.refreshLifetime);
    }
    return answer(request, fields);
}

HttpResponse pollDevice(const HttpRequest& request, RequestContext& context, const FormFields& parameters) {
    SimWorld& world = context.world;
    const int index = world.deviceByCode(formValue(parameters, "device_code"));
    if (index < 0)
        return oauthError(request, "incorrect_device_code");
    DeviceAuthorization& device = world.deviceCodes[index];
    // The old time is saved before it is overwritten, as the interval check below needs it. Polls
    // that end in an error count as well, so a client that polls too early restarts its own wait.
    const double previousPoll = device.lastPollAt;
    device.lastPollAt = context.now;

    // Queued errors take precedence over the real state of the device and are used up one per
    // poll, in order. An unknown device code returns earlier and leaves the queue untouched.
    if (!context.queuedDeviceErrors.isEmpty()) {
        const QString error = context.queuedDeviceErrors.takeFirst();
        if (error == "slow_down") {
            // A forced slow_down lengthens the interval like a real one, so later polls are
            // measured against the longer wait.
            device.interval += 5;
            return oauthError(request, error, device.interval);
        }
        return oauthError(request, error);
    }
    switch (device.status) {
    case DeviceAuthorization::Status::Denied:
        return oauthError(request, "access_denied");
    // A code yields one token only; after that it is answered like an unknown code.
    case DeviceAuthorization::Status::Redeemed:
        return oauthError(request, "incorrect_device_code");
    default:
        break;
    }
    // The expiry moment itself already counts as expired. This comes after the switch, so a denied
    // code keeps reporting access_denied even when its time is over.
    if (device.forcedExpired || context.now >= device.expiresAt)
        return oauthError(request, "expired_token");
    // The first poll has no predecessor and passes. With an interval of 5, polls at 100 and 103
    // give slow_down and an interval of 10; another at 109 is only 6 later, so it fails too and
    // raises the interval to 15.
    if (world.deviceFlow.enforceInterval && previousPoll > 0 &&
        context.now - previousPoll < device.interval) {
        device.interval += 5;
        return oauthError(request, "slow_down", device.interval);
    }
    const DeviceFlowConfig& flow = world.deviceFlow;
    // Approval without a user's action: with autoApproveAfterPolls at 2, two polls are answered as
    // pending and the third gets the token. 0 approves on the first poll that reaches this point,
    // and a negative value turns this off.
    if (device.status == DeviceAuthorization::Status::Pending && flow.autoApproveAfterPolls >= 0 &&
        device.pendingPolls >= flow.autoApproveAfterPolls) {
        device.status = DeviceAuthorization::Status::Approved;
        device.approvedUser = flow.autoApproveUser >= 0 ? flow.autoApproveUser : flow.user;
    }
    // An approval without a user cannot be turned into a grant, so it is still reported as
    // pending.
    if (device.status == DeviceAuthorization::Status::Pending || device.approvedUser < 0) {
        // Only polls answered as pending are counted; slow_down and queued errors do not bring
        // automatic approval closer.
        ++device.pendingPolls;
        return oauthError(request, "authorization_pending");
    }
    device.status = DeviceAuthorization::Status::Redeemed;
    const Grant grant = world.issueGrant(device.approvedUser, context.now);
    return tokenAnswer(request, world, grant);
}

HttpResponse refresh(const HttpRequest& request, RequestContext& context, const FormFields& parameters) {
    SimWorld& world = context.world;
    const int index = world.grantForRefreshToken(formValue(parameters, "refresh_token"));
    if (index < 0)
        return oauthError(request, "bad_refresh_token");
    Grant& old = world.grants[index];
    // A refreshExpiresAt of 0 means the refresh token does not expire. Used, revoked and expired
    // tokens all give the same error as an unknown one.
    if (old.rotated || old.revoked || (old.refreshExpiresAt > 0 && context.now >= old.refreshExpiresAt))
        return oauthError(request, "bad_refresh_token");
    // Rotation: from here on neither of the old tokens works.
    old.rotated = true;
    // The user is copied out because old refers into world.grants, and issuing a new grant may
    // move the elements of that container. old must not be used after issueGrant.
    const int user = old.user;
    ++world.refreshCount;
    const Grant grant = world.issueGrant(user, context.now);
    return tokenAnswer(request, world, grant);
}
} // namespace

// Merges parameters from the query string and the body, query first. A body is read as form data
// unless its Content-Type says JSON; JSON that does not parse to an object adds no fields, so the
// callers' checks then fail on the missing values.
FormFields requestParameters(const HttpRequest& request) {
    FormFields fields = decodeForm(request.query);
    const QByteArray type = request.header("Content-Type").toLower();
    if (type.startsWith("application/json")) {
        const QJsonObject object = QJsonDocument::fromJson(request.body).object();
        for (auto it = object.begin(); it != object.end(); ++it)
            fields.append({it.key(), it.value().isDouble() ? QString::number(it.value().toDouble())
                                                           : it.value().toString()});
    } else {
        fields.append(decodeForm(request.body));
    }
    return fields;
}

HttpResponse handleDeviceCode(const HttpRequest& request, RequestContext& context) {
    const FormFields parameters = requestParameters(request);
    SimWorld& world = context.world;
    // The client is checked before the flow setting, so a wrong client_id is reported even while
    // the device flow is disabled.
    if (formValue(parameters, "client_id") != world.clientId)
        return oauthError(request, "incorrect_client_credentials");
    if (!world.deviceFlow.enabled)
        return oauthError(request, "device_flow_disabled");
    const DeviceAuthorization& device = world.startDeviceAuthorization(context.now);
    return answer(request, QJsonObject{
                               {"device_code", device.deviceCode},
                               {"user_code", device.userCode},
                               {"verification_uri", context.urls.web + "/login/device"},
                               {"expires_in", world.deviceFlow.expiresIn},
                               {"interval", device.interval},
                           });
}

HttpResponse handleAccessToken(const HttpRequest& request, RequestContext& context) {
    const FormFields parameters = requestParameters(request);
    if (formValue(parameters, "client_id") != context.world.clientId)
        return oauthError(request, "incorrect_client_credentials");
    const QString grantType = formValue(parameters, "grant_type");
    if (grantType == DeviceGrant) {
        // Checked here as well as when the code was issued, so disabling the flow also stops polls
        // for codes already handed out.
        if (!context.world.deviceFlow.enabled)
            return oauthError(request, "device_flow_disabled");
        return pollDevice(request, context, parameters);
    }
    if (grantType == "refresh_token")
        return refresh(request, context, parameters);
    return oauthError(request, "unsupported_grant_type");
}

} // namespace sim
