#include "GitHub/CredentialStore.h"

#include "GitHub/AppConfiguration.h"

#include <QCoreApplication>
#include <QHash>
#include <dlfcn.h>
#include <memory>
#include <mutex>
#include <vector>

// Only for the types and constants: the library itself is opened when the keyring is first used.
#include <libsecret/secret.h>

namespace {

// The generic schema with the name left out of the match, so that items written by other
// tools (secret-tool) under the same service and account are the same item to us.
const SecretSchema* credentialSchema() {
    static const SecretSchema schema = {"org.freedesktop.Secret.Generic",
                                        SECRET_SCHEMA_DONT_MATCH_NAME,
                                        {
                                            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                            {"origin", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        },
                                        0,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr};
    return &schema;
}

struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

struct SecretValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using SecretValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;

// Nobody answers on the bus for the Secret Service, or there is no bus to ask.
bool isServiceMissing(const GError* error) {
    if (error->domain == G_DBUS_ERROR) {
        switch (error->code) {
        case G_DBUS_ERROR_SERVICE_UNKNOWN:
        case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
        case G_DBUS_ERROR_NO_SERVER:
        case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
        case G_DBUS_ERROR_SPAWN_FORK_FAILED:
        case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
        case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
        case G_DBUS_ERROR_SPAWN_FAILED:
        case G_DBUS_ERROR_SPAWN_SETUP_FAILED:
        case G_DBUS_ERROR_SPAWN_CONFIG_INVALID:
        case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
        case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
        case G_DBUS_ERROR_SPAWN_PERMISSIONS_INVALID:
        case G_DBUS_ERROR_SPAWN_FILE_INVALID:
            return true;
        default:
            return false;
        }
    }
    // Getting the session bus itself failed (no address, a dead socket, no X11 to autolaunch).
    // A time-out means something answered the name and then hung: that is another failure.
    return error->domain == G_IO_ERROR && error->code != G_IO_ERROR_CANCELLED &&
           error->code != G_IO_ERROR_DBUS_ERROR && error->code != G_IO_ERROR_TIMED_OUT;
}

bool isLocked(const GError* error) {
    // A dismissed unlock prompt comes back as a cancellation.
    return (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED) ||
           (error->domain == G_IO_ERROR && error->code == G_IO_ERROR_CANCELLED);
}

[[noreturn]] void throwKeychainError(ErrorPtr error) {
    QString message;
    if (isServiceMissing(error.get()))
        message = QCoreApplication::translate(
            "KeychainCredentialStore",
            "No secret service is available. Install and start GNOME Keyring or KWallet to store "
            "GitHub sign-ins.");
    else if (isLocked(error.get()))
        message = QCoreApplication::translate(
            "KeychainCredentialStore",
            "The keyring is locked. Unlock it to let Vantrel store GitHub sign-ins.");
    else
        message = QCoreApplication::translate("KeychainCredentialStore",
                                              "The keyring could not store the GitHub sign-in: ") +
                  QString::fromUtf8(error->message);
    throw CredentialStoreError::keychain(error->code, message);
}

using AttributesPtr = std::unique_ptr<GHashTable, decltype(&g_hash_table_unref)>;

AttributesPtr attributeTable(const QList<std::pair<const char*, QByteArray>>& entries) {
    AttributesPtr attributes(g_hash_table_new(g_str_hash, g_str_equal), &g_hash_table_unref);
    for (const auto& [name, value] : entries)
        g_hash_table_insert(attributes.get(), const_cast<char*>(name), const_cast<char*>(value.constData()));
    return attributes;
}

// The items of one account under our service that belong to one origin: those that name it, and
// for GitHub's public API also those that name none (written before items carried an origin).
// Items that name it come first.
class OriginItems {
public:
    OriginItems(const QByteArray& service, const QByteArray& account, const QByteArray& origin,
                SecretSearchFlags flags) {
        const AttributesPtr attributes = attributeTable({{"service", service}, {"account", account}});
        GError* error = nullptr;
        m_all = secret_service_search_sync(nullptr, credentialSchema(), attributes.get(),
                                           SecretSearchFlags(SECRET_SEARCH_ALL | flags), nullptr, &error);
        if (error)
            throwKeychainError(ErrorPtr(error));
        const bool ownsUnmarkedItems = origin == GitHubAccount::defaultOrigin;
        std::vector<SecretItem*> unmarked;
        for (GList* entry = m_all; entry; entry = entry->next) {
            auto* item = static_cast<SecretItem*>(entry->data);
            const AttributesPtr itemAttributes(secret_item_get_attributes(item), &g_hash_table_unref);
            const auto* named = static_cast<const char*>(g_hash_table_lookup(itemAttributes.get(), "origin"));
            if (named ? origin == named : ownsUnmarkedItems)
                (named ? m_items : unmarked).push_back(item);
        }
        m_items.insert(m_items.end(), unmarked.begin(), unmarked.end());
    }
    ~OriginItems() { g_list_free_full(m_all, g_object_unref); }
    OriginItems(const OriginItems&) = delete;
    OriginItems& operator=(const OriginItems&) = delete;

    const std::vector<SecretItem*>& items() const { return m_items; }

private:
    GList* m_all = nullptr;
    std::vector<SecretItem*> m_items;
};

} // namespace

CredentialStoreError CredentialStoreError::invalidData() {
    return CredentialStoreError(
        Kind::invalidData, 0,
        QCoreApplication::translate("KeychainCredentialStore",
                                    "The keyring returned no data for the GitHub sign-in."));
}

KeychainCredentialStore::KeychainCredentialStore(QString service, QString origin)
    : m_service(std::move(service)), m_origin(std::move(origin)) {
    if (m_service.isEmpty())
        m_service = AppConfiguration::applicationIdentifier() + QStringLiteral(".github");
    if (m_origin.isEmpty())
        m_origin = QString::fromLatin1(GitHubAccount::defaultOrigin);
}

void KeychainCredentialStore::save(const GitHubCredential& credential, qint64 accountID) {
    const QByteArray data = credential.toStoredData();
    const QByteArray service = m_service.toUtf8();
    const QByteArray account = QByteArray::number(accountID);
    const QByteArray origin = m_origin.toUtf8();
    const QByteArray label =
        QCoreApplication::translate("KeychainCredentialStore", "Vantrel GitHub sign-in (%1)")
            .arg(QString::fromLatin1(account))
            .toUtf8();

    // Stored without a schema so that no xdg:schema attribute is added: the Secret Service
    // replaces an item only when all attributes match, and an item another client wrote for
    // the same service, account and origin must be replaced, not shadowed by a second one.
    const AttributesPtr attributes =
        attributeTable({{"service", service}, {"account", account}, {"origin", origin}});
    SecretValuePtr value(secret_value_new(data.constData(), data.size(), "text/plain"));

    GError* error = nullptr;
    const gboolean stored =
        secret_service_store_sync(nullptr, nullptr, attributes.get(), SECRET_COLLECTION_DEFAULT,
                                  label.constData(), value.get(), nullptr, &error);
    if (error)
        throwKeychainError(ErrorPtr(error));
    if (!stored)
        throw CredentialStoreError::keychain(
            0, QCoreApplication::translate("KeychainCredentialStore",
                                           "The keyring could not store the GitHub sign-in."));

    // An item of this account written before items named their origin now only shadows the new
    // one. Left behind when it cannot be removed: loads prefer the new item, and removing the
    // account deletes both.
    try {
        const OriginItems items(service, account, origin, SECRET_SEARCH_NONE);
        for (SecretItem* item : items.items()) {
            const AttributesPtr itemAttributes(secret_item_get_attributes(item), &g_hash_table_unref);
            if (!g_hash_table_contains(itemAttributes.get(), "origin"))
                secret_item_delete_sync(item, nullptr, nullptr);
        }
    } catch (const CredentialStoreError&) {
    }
}

std::optional<GitHubCredential> KeychainCredentialStore::load(qint64 accountID) {
    const QByteArray service = m_service.toUtf8();
    const QByteArray account = QByteArray::number(accountID);
    // Searched rather than looked up: a lookup by service and account alone may return the item
    // of another origin, and the search reports an item it could not unlock (no prompt can be
    // shown) instead of taking it for a missing sign-in.
    const OriginItems items(service, account, m_origin.toUtf8(), SECRET_SEARCH_LOAD_SECRETS);
    if (items.items().empty())
        return std::nullopt;
    SecretItem* item = items.items().front();
    if (secret_item_get_locked(item))
        throw CredentialStoreError::keychain(
            SECRET_ERROR_IS_LOCKED,
            QCoreApplication::translate(
                "KeychainCredentialStore",
                "The keyring is locked. Unlock it to let Vantrel store GitHub sign-ins."));
    SecretValuePtr value(secret_item_get_secret(item));
    if (!value)
        throw CredentialStoreError::invalidData();
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    if (!bytes)
        throw CredentialStoreError::invalidData();
    return GitHubCredential::fromStoredData(QByteArray(bytes, qsizetype(length)));
}

void KeychainCredentialStore::deleteCredential(qint64 accountID) {
    const OriginItems items(m_service.toUtf8(), QByteArray::number(accountID), m_origin.toUtf8(),
                            SECRET_SEARCH_NONE);
    // Nothing found is success; the items of other origins are not ours to remove.
    for (SecretItem* item : items.items()) {
        GError* error = nullptr;
        if (!secret_item_delete_sync(item, nullptr, &error) && error)
            throwKeychainError(ErrorPtr(error));
    }
}
