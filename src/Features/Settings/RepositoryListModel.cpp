/*
 * Maps list rows to positions in the store's repository list and passes switch flips back to the
 * store. reload() builds the mapping at construction, on repositoriesChanged and on a new search
 * text; data() then goes through m_rows into the list the store holds at that moment. A flip
 * changes nothing in the model itself: setData() hands it to the store, and the reload that
 * follows tells the view.
 */
#include "Features/Settings/RepositoryListModel.h"

#include "GitHub/InstallationStore.h"

RepositoryListModel::RepositoryListModel(InstallationStore& store, QObject* parent)
    : QAbstractListModel(parent), m_store(store) {
    connect(&m_store, &InstallationStore::repositoriesChanged, this, &RepositoryListModel::reload);
    reload();
}

bool RepositoryListModel::matches(const RepositoryRecord& record, const QString& search) {
    return search.isEmpty() || record.repository.nameWithOwner.contains(search, Qt::CaseInsensitive) ||
           record.installationAccount.login.contains(search, Qt::CaseInsensitive);
}

QList<RepositoryRecord> RepositoryListModel::filteredRepositories(const QList<RepositoryRecord>& records,
                                                                  const QString& search) {
    if (search.isEmpty())
        return records;
    QList<RepositoryRecord> result;
    for (const RepositoryRecord& record : records) {
        if (matches(record, search))
            result.append(record);
    }
    return result;
}

void RepositoryListModel::setSearch(const QString& search) {
    // The comparison heeds case, so going from "Foo" to "foo" does reload, but as the same rows
    // match, the view keeps its place.
    if (search == m_search)
        return;
    m_search = search;
    reload();
}

QString RepositoryListModel::nodeID(int row) const {
    return row >= 0 && row < m_rowNodeIDs.size() ? m_rowNodeIDs[row] : QString();
}

void RepositoryListModel::reload() {
    const QList<RepositoryRecord>& records = m_store.repositories();
    QList<qsizetype> rows;
    QList<QString> nodeIDs;
    QHash<QString, qsizetype> firstIndex;
    firstIndex.reserve(records.size());
    for (qsizetype i = 0; i < records.size(); ++i) {
        const RepositoryRecord& record = records[i];
        // If a node ID appears more than once, its first position wins. For the IDs A, B, A the
        // map holds A at 0 and B at 1, while the rows still list all three.
        if (!firstIndex.contains(record.repository.nodeID))
            firstIndex.insert(record.repository.nodeID, i);
        if (matches(record, m_search)) {
            rows.append(i);
            nodeIDs.append(record.repository.nodeID);
        }
    }
    // Equal IDs don't mean equal positions. With a search that shows just B, a new A stored ahead
    // of it leaves the IDs at [B] but moves its position from 0 to 1, so the rows and the first
    // positions are replaced on this path too.
    if (nodeIDs == m_rowNodeIDs) {
        // Only values changed (a switch flipped): keep the view's scroll position and current row.
        m_rows = std::move(rows);
        m_firstIndex = std::move(firstIndex);
        if (!m_rows.isEmpty())
            Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1));
        return;
    }
    beginResetModel();
    m_rows = std::move(rows);
    m_rowNodeIDs = std::move(nodeIDs);
    m_firstIndex = std::move(firstIndex);
    endResetModel();
}

bool RepositoryListModel::isIncluded(const QString& nodeID) const {
    const auto found = m_firstIndex.constFind(nodeID);
    // Positions date from the last reload() and the store's list may have become shorter since, so
    // they are checked before use.
    if (found == m_firstIndex.constEnd() || *found >= m_store.repositories().size())
        return false;
    return m_store.repositories()[*found].isIncluded;
}

int RepositoryListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant RepositoryListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const QList<RepositoryRecord>& records = m_store.repositories();
    const qsizetype at = m_rows[index.row()];
    if (at >= records.size())
        return {};
    const RepositoryRecord& record = records[at];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return record.repository.nameWithOwner;
    case OwnerRole:
    case Qt::AccessibleDescriptionRole:
        return record.installationAccount.login;
    case NodeIDRole:
        return record.repository.nodeID;
    case Qt::CheckStateRole:
        // Read through the first record with this ID and not from `record`, so rows that share an
        // ID show the same switch position.
        return isIncluded(m_rowNodeIDs[index.row()]) ? Qt::Checked : Qt::Unchecked;
    default:
        return {};
    }
}

bool RepositoryListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || index.row() >= m_rows.size() || role != Qt::CheckStateRole)
        return false;
    // Copied: the store's signal reloads the rows while this call is still running.
    const QString nodeID = m_rowNodeIDs[index.row()];
    // Just Qt::Checked switches on; a partial check counts as off.
    m_store.setRepository(nodeID, value.toInt() == Qt::Checked);
    return true;
}

Qt::ItemFlags RepositoryListModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsUserCheckable;
}
