/*
 * Declares the flat model that the delegate and the list view query, either through roles or
 * through typed accessors that return pointers instead of QVariant copies.
 */
#pragma once
// The list's sections flattened into items (a header, then its rows) for the list view.

#include "Features/MenuBar/DeploymentSectionView.h"
#include "Platform/Core/Coro.h"

#include <QAbstractListModel>

class DeploymentListModel : public QAbstractListModel {
    Q_OBJECT
public:
    // Starts above Qt::UserRole so these cannot collide with Qt's own roles. CountRole has a value
    // for headers only, DeploymentIDRole for rows only.
    enum Role { KindRole = Qt::UserRole + 1, HasDividerRole, DeploymentIDRole, CountRole };
    enum class Kind { header, row };

    explicit DeploymentListModel(Clock& clock, QObject* parent = nullptr);

    void setSections(QList<DeploymentSectionView> sections);
    const QList<DeploymentSectionView>& sections() const { return m_sections; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    Kind kind(const QModelIndex& index) const;
    // For a row this is the section that contains it, not null.
    const DeploymentSectionView* section(const QModelIndex& index) const;
    // Null for a header.
    const DeploymentSnapshot* deployment(const QModelIndex& index) const;
    bool hasDivider(const QModelIndex& index) const;
    QModelIndex indexOfDeployment(const QString& id) const;

private:
    // Holds positions rather than pointers: section indexes m_sections, and row indexes that
    // section's deployments().
    struct Item {
        int section;
        int row; // -1: the section's header
    };
    Clock& m_clock;
    QList<DeploymentSectionView> m_sections;
    QList<Item> m_items;
};
