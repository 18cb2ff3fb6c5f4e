#include "GitHub/CredentialStore.h"

#include "GitHub/AppConfiguration.h"

#include <QCoreApplication>
#include <QHash>
#include <dlfcn.h>
#include <memory>
#include <mutex>

// Only for the types and constants: the library itself is opened when the keyring is first used.
#include <libsecret/secret.h>

namespace {

// libsecret and the GIO and GObject chain under it take about 2 ms of every launch to map and
// relocate, and nothing reads the keyring before the panel's first paint: they are opened on
// first use. GLib itself is loaded with Qt already.
struct SecretLibrary {
    decltype(&secret_password_lookup_binary_sync) passwordLookupBinarySync = nullptr;
    decltype(&secret_password_clear_sync) passwordClearSync = nullptr;
    decltype(&secret_service_store_sync) serviceStoreSync = nullptr;
    decltype(&secret_service_search_sync) serviceSearchSync = nullptr;
    decltype(&secret_item_get_locked) itemGetLocked = nullptr;
    decltype(&secret_value_new) valueNew = nullptr;
    decltype(&secret_value_get) valueGet = nullptr;
    decltype(&secret_value_unref) valueUnref = nullptr;
    decltype(&secret_error_get_quark) errorQuark = nullptr;
    decltype(&g_dbus_error_quark) dbusErrorQuark = nullptr;
    decltype(&g_io_error_quark) ioErrorQuark = nullptr;
    decltype(&g_object_unref) objectUnref = nullptr;
    QString loadError; // empty once every function is found

    explicit SecretLibrary(const QByteArray& fileName) {
        // Never closed: GIO cannot be unloaded, and the functions stay in use until exit.
        void* handle = dlopen(fileName.constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            loadError = QString::fromLocal8Bit(dlerror());
            return;
        }
        // Looked up through the handle, which also finds what its own dependencies define.
        const auto resolve = [&](auto& function, const char* name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(handle, name));
            if (!function && loadError.isEmpty()) {
                const char* error = dlerror();
                loadError = QString::fromLocal8Bit(error ? error : name);
            }
        };
        resolve(passwordLookupBinarySync, "secret_password_lookup_binary_sync");
        resolve(passwordClearSync, "secret_password_clear_sync");
        resolve(serviceStoreSync, "secret_service_store_sync");
        resolve(serviceSearchSync, "secret_service_search_sync");
        resolve(itemGetLocked, "secret_item_get_locked");
        resolve(valueNew, "secret_value_new");
        resolve(valueGet, "secret_value_get");
        resolve(valueUnref, "secret_value_unref");
        resolve(errorQuark, "secret_error_get_quark");
        resolve(dbusErrorQuark, "g_dbus_error_quark");
        resolve(ioErrorQuark, "g_io_error_quark");
        resolve(objectUnref, "g_object_unref");
    }
};

// One per library name, opened once; throws when it cannot be used.
const SecretLibrary& secretLibrary(const QByteArray& fileName) {
    static std::mutex mutex;
    static QHash<QByteArray, std::shared_ptr<const SecretLibrary>> libraries;
    std::shared_ptr<const SecretLibrary> library;
    {
        const std::lock_guard lock(mutex);
        auto& entry = libraries[fileName];
        if (!entry)
            entry = std::make_shared<const SecretLibrary>(fileName);
        library = entry;
    }
    if (!library->loadError.isEmpty())
        throw CredentialStoreError::keychain(
            0,
            QCoreApplication::translate(
                "KeychainCredentialStore",
                "The keyring library could not be loaded (%1). Install libsecret to store GitHub sign-ins.")
                .arg(library->loadError));
    return *library; // entries are never removed
}

// The generic schema with the name left out of the match, so that items written by other
// tools (secret-tool) under the same service and account are the same item to us.
const SecretSchema* credentialSchema() {
    static const SecretSchema schema = {"org.freedesktop.Secret.Generic",
                                        SECRET_SCHEMA_DONT_MATCH_NAME,
                                        {
                                            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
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
    const SecretLibrary* library;
    void operator()(SecretValue* value) const { library->valueUnref(value); }
};
using SecretValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;

// Nobody answers on the bus for the Secret Service, or there is no bus to ask.
bool isServiceMissing(const SecretLibrary& secret, const GError* error) {
    if (error->domain == secret.dbusErrorQuark()) {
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
    return error->domain == secret.ioErrorQuark() && error->code != G_IO_ERROR_CANCELLED &&
           error->code != G_IO_ERROR_DBUS_ERROR && error->code != G_IO_ERROR_TIMED_OUT;
}

bool isLocked(const SecretLibrary& secret, const GError* error) {
    // A dismissed unlock prompt comes back as a cancellation.
    return (error->domain == secret.errorQuark() && error->code == SECRET_ERROR_IS_LOCKED) ||
           (error->domain == secret.ioErrorQuark() && error->code == G_IO_ERROR_CANCELLED);
}

[[noreturn]] void throwKeychainError(const SecretLibrary& secret, ErrorPtr error) {
    QString message;
    if (isServiceMissing(secret, error.get()))
        message = QCoreApplication::translate(
            "KeychainCredentialStore",
            "No secret service is available. Install and start GNOME Keyring or KWallet to store "
            "GitHub sign-ins.");
    else if (isLocked(secret, error.get()))
        message = QCoreApplication::translate(
            "KeychainCredentialStore",
            "The keyring is locked. Unlock it to let Vantrel store GitHub sign-ins.");
    else
        message = QCoreApplication::translate("KeychainCredentialStore",
                                              "The keyring could not store the GitHub sign-in: ") +
                  QString::fromUtf8(error->message);
    throw CredentialStoreError::keychain(error->code, message);
}

// The lookup reports an item it could not unlock (no prompt can be shown) as missing; a locked
// keyring must not be taken for a lost sign-in.
bool hasLockedItem(const SecretLibrary& secret, const QByteArray& service, const QByteArray& account) {
    std::unique_ptr<GHashTable, decltype(&g_hash_table_unref)> attributes(
        g_hash_table_new(g_str_hash, g_str_equal), &g_hash_table_unref);
    g_hash_table_insert(attributes.get(), const_cast<char*>("service"),
                        const_cast<char*>(service.constData()));
    g_hash_table_insert(attributes.get(), const_cast<char*>("account"),
                        const_cast<char*>(account.constData()));
    GError* error = nullptr;
    GList* items = secret.serviceSearchSync(nullptr, credentialSchema(), attributes.get(), SECRET_SEARCH_ALL,
                                            nullptr, &error);
    if (error) {
        g_error_free(error);
        return false;
    }
    bool locked = false;
    for (GList* item = items; item; item = item->next)
        locked = locked || secret.itemGetLocked(static_cast<SecretItem*>(item->data));
    g_list_free_full(items, secret.objectUnref);
    return locked;
}

} // namespace

CredentialStoreError CredentialStoreError::invalidData() {
    return CredentialStoreError(
        Kind::invalidData, 0,
        QCoreApplication::translate("KeychainCredentialStore",
                                    "The keyring returned no data for the GitHub sign-in."));
}

KeychainCredentialStore::KeychainCredentialStore(QString service, QByteArray libraryFileName)
    : m_service(std::move(service)), m_libraryFileName(std::move(libraryFileName)) {
    if (m_service.isEmpty())
        m_service = AppConfiguration::applicationIdentifier() + QStringLiteral(".github");
}

void KeychainCredentialStore::save(const GitHubCredential& credential, qint64 accountID) {
    const SecretLibrary& secret = secretLibrary(m_libraryFileName);
    const QByteArray data = credential.toStoredData();
    const QByteArray service = m_service.toUtf8();
    const QByteArray account = QByteArray::number(accountID);
    const QByteArray label =
        QCoreApplication::translate("KeychainCredentialStore", "Vantrel GitHub sign-in (%1)")
            .arg(QString::fromLatin1(account))
            .toUtf8();

    // Stored without a schema so that no xdg:schema attribute is added: the Secret Service
    // replaces an item only when all attributes match, and an item another client wrote for
    // the same service and account must be replaced, not shadowed by a second one.
    std::unique_ptr<GHashTable, decltype(&g_hash_table_unref)> attributes(
        g_hash_table_new(g_str_hash, g_str_equal), &g_hash_table_unref);
    g_hash_table_insert(attributes.get(), const_cast<char*>("service"),
                        const_cast<char*>(service.constData()));
    g_hash_table_insert(attributes.get(), const_cast<char*>("account"),
                        const_cast<char*>(account.constData()));
    SecretValuePtr value(secret.valueNew(data.constData(), data.size(), "text/plain"), {&secret});

    GError* error = nullptr;
    const gboolean stored =
        secret.serviceStoreSync(nullptr, nullptr, attributes.get(), SECRET_COLLECTION_DEFAULT,
                                label.constData(), value.get(), nullptr, &error);
    if (error)
        throwKeychainError(secret, ErrorPtr(error));
    if (!stored)
        throw CredentialStoreError::keychain(
            0, QCoreApplication::translate("KeychainCredentialStore",
                                           "The keyring could not store the GitHub sign-in."));
}

std::optional<GitHubCredential> KeychainCredentialStore::load(qint64 accountID) {
    const SecretLibrary& secret = secretLibrary(m_libraryFileName);
    const QByteArray service = m_service.toUtf8();
    const QByteArray account = QByteArray::number(accountID);
    GError* error = nullptr;
    // The binary lookup, because the text one reports an item that is not valid UTF-8 text as
    // missing, which would hide a damaged item instead of failing to decode it.
    SecretValuePtr value(secret.passwordLookupBinarySync(credentialSchema(), nullptr, &error, "service",
                                                         service.constData(), "account", account.constData(),
                                                         nullptr),
                         {&secret});
    if (error)
        throwKeychainError(secret, ErrorPtr(error));
    if (!value) {
        if (hasLockedItem(secret, service, account))
            throw CredentialStoreError::keychain(
                SECRET_ERROR_IS_LOCKED,
                QCoreApplication::translate(
                    "KeychainCredentialStore",
                    "The keyring is locked. Unlock it to let Vantrel store GitHub sign-ins."));
        return std::nullopt;
    }
    gsize length = 0;
    const gchar* bytes = secret.valueGet(value.get(), &length);
    if (!bytes)
        throw CredentialStoreError::invalidData();
    return GitHubCredential::fromStoredData(QByteArray(bytes, qsizetype(length)));
}

void KeychainCredentialStore::deleteCredential(qint64 accountID) {
    const SecretLibrary& secret = secretLibrary(m_libraryFileName);
    const QByteArray service = m_service.toUtf8();
    const QByteArray account = QByteArray::number(accountID);
    GError* error = nullptr;
    // Returns false without an error when there was nothing to remove: that is success.
    secret.passwordClearSync(credentialSchema(), nullptr, &error, "service", service.constData(), "account",
                             account.constData(), nullptr);
    if (error)
        throwKeychainError(secret, ErrorPtr(error));
}
