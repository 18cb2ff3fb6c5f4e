#pragma once
// The installation store's repositories as list rows, narrowed by the search text. Rows are
// looked up again in the store's current list whenever they are read, so a row never shows a
// value the store no longer holds.

#include "GitHub/GitHubInstallations.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>

class InstallationStore;

class RepositoryListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { OwnerRole = Qt::UserRole + 1, NodeIDRole };

    explicit RepositoryListModel(InstallationStore& store, QObject* parent = nullptr);

    // Containment in the full name or the installation owner's login, ignoring case; the text is
    // used exactly as typed, and an empty text matches everything.
    static bool matches(const RepositoryRecord& record, const QString& search);
    static QList<RepositoryRecord> filteredRepositories(const QList<RepositoryRecord>& records,
                                                        const QString& search);

    void setSearch(const QString& search);
    const QString& search() const { return m_search; }
    QString nodeID(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    void reload();
    // The binding's read side: the first record with this node ID, off when there is none.
    bool isIncluded(const QString& nodeID) const;

    InstallationStore& m_store;
    QString m_search;
    QList<qsizetype> m_rows; // indices into the store's list
    QList<QString> m_rowNodeIDs;
    QHash<QString, qsizetype> m_firstIndex;
};
