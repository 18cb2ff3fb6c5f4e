/*
 * Presents nested sections as one flat list, the shape a list view can show. setSections()
 * rebuilds m_items, a table of section and row positions, and lookups go through it back into
 * m_sections. Pointers returned by section() and deployment() lead into that stored data, so they
 * must not be kept across the next setSections().
 */
#include "Features/MenuBar/DeploymentListModel.h"

#include "Features/MenuBar/DeploymentRowView.h"

DeploymentListModel::DeploymentListModel(Clock& clock, QObject* parent)
    : QAbstractListModel(parent), m_clock(clock) {}

void DeploymentListModel::setSections(QList<DeploymentSectionView> sections) {
    // The reset makes attached views drop their current index and invalidates persistent ones,
    // which is why the list view saves ids beforehand.
    beginResetModel();
    m_sections = std::move(sections);
    m_items.clear();
    // Sections of two and one deployments become {0,-1}, {0,0}, {0,1}, {1,-1}, {1,0}: five items,
    // with headers at 0 and 3.
    for (int s = 0; s < m_sections.size(); ++s) {
        m_items.append({s, -1});
        for (int r = 0; r < m_sections.at(s).deployments().size(); ++r)
            m_items.append({s, r});
    }
    endResetModel();
}

int DeploymentListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_items.size());
}

// Has no bounds check of its own: callers must first reject an invalid index, whose row is -1, as
// flags() does.
DeploymentListModel::Kind DeploymentListModel::kind(const QModelIndex& index) const {
    return m_items.at(index.row()).row < 0 ? Kind::header : Kind::row;
}

const DeploymentSectionView* DeploymentListModel::section(const QModelIndex& index) const {
    if (!index.isValid() || index.row() >= m_items.size())
        return nullptr;
    return &m_sections.at(m_items.at(index.row()).section);
}

const DeploymentSnapshot* DeploymentListModel::deployment(const QModelIndex& index) const {
    if (!index.isValid() || index.row() >= m_items.size())
        return nullptr;
    const Item& item = m_items.at(index.row());
    if (item.row < 0)
        return nullptr;
    return &m_sections.at(item.section).deployments().at(item.row);
}

bool DeploymentListModel::hasDivider(const QModelIndex& index) const {
    if (!index.isValid() || index.row() >= m_items.size())
        return false;
    const Item& item = m_items.at(index.row());
    return item.row >= 0 && m_sections.at(item.section).hasDivider(item.row);
}

QModelIndex DeploymentListModel::indexOfDeployment(const QString& id) const {
    for (int i = 0; i < m_items.size(); ++i) {
        const Item& item = m_items.at(i);
        // The header test comes first because row -1 cannot index deployments(). With duplicate
        // ids the first match wins.
        if (item.row >= 0 && m_sections.at(item.section).deployments().at(item.row).id == id)
            return index(i);
    }
    return {};
}

Qt::ItemFlags DeploymentListModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Headers are not stops for the keyboard.
    return kind(index) == Kind::header ? Qt::NoItemFlags : Qt::ItemIsEnabled;
}

QVariant DeploymentListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_items.size())
        return {};
    // After the guard above, sectionView is non-null for headers and rows alike, while snapshot is
    // null exactly for headers; the branches below rely on that.
    const DeploymentSectionView* sectionView = section(index);
    const DeploymentSnapshot* snapshot = deployment(index);
    switch (role) {
    case KindRole:
        return int(snapshot ? Kind::row : Kind::header);
    case HasDividerRole:
        return hasDivider(index);
    case DeploymentIDRole:
        return snapshot ? QVariant(snapshot->id) : QVariant();
    case CountRole:
        return snapshot ? QVariant() : QVariant(qint64(sectionView->deployments().size()));
    case Qt::DisplayRole:
        return snapshot ? snapshot->repositoryName : sectionView->title();
    case Qt::AccessibleTextRole:
        if (snapshot)
            return DeploymentRowView(*snapshot).accessibleText(m_clock.now());
        return sectionView->title() + QStringLiteral(", ") +
               DeploymentSectionView::formattedCount(sectionView->deployments().size(), QLocale());
    case Qt::AccessibleDescriptionRole:
        return snapshot ? DeploymentRowView(*snapshot).accessibleDescription() : QString();
    default:
        return {};
    }
}
