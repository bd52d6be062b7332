// PerformLogin and AskVerification: obtaining the session.
#include <string>

#include "api/https_address.h"
#include "host/acks.h"
#include "host/settings.h"
#include "host/ui.h"
#include "host/utils.h"
#include "plugin/fill_placeholder.h"
#include "plugin/plugin_object.h"
#include "plugin/quorvel_proto.h"
#include "plugin/settings_keys.h"

namespace {

// The failure reason is passed as the acknowledgement's last argument, converted to its integer
// value.
void ReportLoginFailure(const CQuorvelProto& account, LoginFailure reason) {
    reportAck(account.moduleName, 0, AckType::Login, AckResult::Failed, 0,
              int64_t{static_cast<int>(reason)});
}

}  // namespace

bool CQuorvelProto::PerformLogin() {
    ApiReply reply;
    bool have_reply = false;

    // A stored token is tried first. Only a refusal from the service discards it and falls through
    // to the password; a failed exchange keeps it.
    const std::string token = readSetting(0, moduleName, keys::kAuthToken, "");
    if (!token.empty()) {
        reply = CallApi("api/auth/loginByToken",
                        {{"token", token}, {"verification_supported_v", "1"}}, true);
        if (reply.code == kApiNoReply) {
            // The service may be fine with the token; try it again next time.
            ReportLoginFailure(*this, LoginFailure::NoConnection);
            return false;
        }
        if (reply.code == kApiOk) {
            have_reply = true;
        } else {
            writeLog("token login refused, trying the password");
            // Once the token is deleted, later logins start from the password even if this attempt
            // fails too.
            deleteSetting(0, moduleName, keys::kAuthToken);
        }
    }

    if (!have_reply) {
        const std::string password = readSetting(0, moduleName, keys::kPassword, "");
        // With no token and no password there is nothing to send, so the failure is reported as a
        // refusal, not as a connection problem.
        if (password.empty()) {
            ReportLoginFailure(*this, LoginFailure::Refused);
            return false;
        }
        // The login option is read as wide text and sent as UTF-8. "gen_token" is sent only with
        // the password login.
        const std::string user_name = wideToUtf8(optLogin.read());
        reply = CallApi("api/auth/login",
                        {{"user_name", user_name},
                         {"password", password},
                         {"gen_token", "true"},
                         {"verification_supported_v", "1"}},
                        true);
        // kApiNoReply here means either no exchange or an unparseable body. Any other non-zero
        // code is reported as a refusal.
        if (reply.code != kApiOk) {
            ReportLoginFailure(*this, reply.code == kApiNoReply ? LoginFailure::NoConnection
                                                                : LoginFailure::Refused);
            return false;
        }
    }

    const std::string verification_url = reply.root["verification_url"].asText();
    if (!verification_url.empty()) {
        // Nothing of this reply is kept: the login is not complete yet.
        AskVerification(verification_url);
        // The refusal is reported only after AskVerification returns, whatever the user answered.
        ReportLoginFailure(*this, LoginFailure::Refused);
        return false;
    }

    const std::string new_token = reply.root["auth_token"].asText();
    // An empty "auth_token" leaves any stored token in place.
    if (!new_token.empty()) {
        writeSetting(0, moduleName, keys::kAuthToken, std::string_view(new_token));
    }

    // Every later request carries the session key: a server that is not
    // https is not used, as if the reply had named none.
    std::string named_server = reply.root["api_server"].asText();
    // An empty server name is not refused. It keeps the earlier apiServer, or the base address
    // when there is none.
    const bool server_refused = !named_server.empty() && !IsHttpsAddress(named_server);
    if (server_refused) {
        writeLog("api server refused, not an https address: %s", named_server.c_str());
        named_server.clear();
    }

    bool has_session = false;
    std::string uid;
    std::string server;
    {
        // Key, secret, server and uid are updated together under sessionLock, so CallApi never
        // copies half of a new session. The values are copied out for the log below.
        HostLockGuard guard(sessionLock);
        sessionKey = reply.root["session_key"].asText();
        sessionSecret = reply.root["session_secret_key"].asText();
        if (!named_server.empty()) {
            // apiServer and ownUid keep their earlier values when the reply leaves them out.
            apiServer = std::move(named_server);
        }
        if (std::string value = reply.root["uid"].asText(); !value.empty()) {
            ownUid = std::move(value);
        }
        // Both parts are required: CallApi sends the key and signs with the secret.
        has_session = !sessionKey.empty() && !sessionSecret.empty();
        uid = ownUid;
        server = apiServer;
    }
    // Logged and acknowledged after the lock is left: a subscriber to the
    // acknowledgement may well make a request of this account.
    if (!has_session) {
        writeLog("login returned no session");
        ReportLoginFailure(*this, LoginFailure::NoSession);
        return false;
    }
    writeLog("logged in as %s, api server %s", uid.c_str(), server.c_str());
    return true;
}

void CQuorvelProto::AskVerification(const std::string& address) {
    writeLog("login needs a verification: %s", address.c_str());
    const std::wstring text = FillPlaceholder(
        translateText(pluginObject,
                      L"Quorvel asks to confirm this login (captcha or a code) on its web page."
                      L"\n\nOpen the page in the browser now? Go online again once it is "
                      L"confirmed.\n\n%S"),
        utf8ToWide(address));
    const int answer =
        messageBox(nullptr, text, displayName, mb::kYesNo | mb::kIconInformation | mb::kTopmost);
    // The browser opens only on an explicit Yes.
    if (answer == mb::kAnswerYes) {
        openInBrowser(address, 1);
    }
}
