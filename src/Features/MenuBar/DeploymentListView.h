#pragma once
// The deployment list of the panel: up to three titled sections ("In progress", "Failed",
// "Completed") of painted rows. Only the rows on screen are ever drawn, so long lists stay fast.

#include "Deployments/DeploymentModels.h"
#include "Features/MenuBar/DeploymentRowView.h"
#include "Features/MenuBar/DeploymentSectionView.h"

#include <QListView>
#include <QPersistentModelIndex>

class Clock;
class DeploymentListDelegate;
class DeploymentListModel;
class Workspace;

class DeploymentListView : public QListView {
    Q_OBJECT
public:
    DeploymentListView(Workspace& workspace, Clock& clock, QWidget* parent = nullptr);

    // Each keeps the input order; every state falls into exactly one of the three.
    static QList<DeploymentSnapshot> activeDeployments(const QList<DeploymentSnapshot>& deployments);
    static QList<DeploymentSnapshot> failedDeployments(const QList<DeploymentSnapshot>& deployments);
    static QList<DeploymentSnapshot> completedDeployments(const QList<DeploymentSnapshot>& deployments);
    // The non-empty sections, in the order above.
    static QList<DeploymentSectionView> sections(const QList<DeploymentSnapshot>& deployments);

    void setDeployments(const QList<DeploymentSnapshot>& deployments);
    const QList<DeploymentSnapshot>& deployments() const { return m_deployments; }
    DeploymentListModel* listModel() const { return m_model; }
    DeploymentListDelegate* listDelegate() const { return m_delegate; }

    // The row's main action: its log, else its repository's deployments page.
    void activate(const QModelIndex& index);
    void openEnvironment(const QModelIndex& index);
    DeploymentRowView::Part partAt(const QPoint& viewportPoint) const;

    QModelIndex hoveredIndex() const { return m_hoveredIndex; }
    DeploymentRowView::Part hoveredPart() const { return m_hoveredPart; }
    QModelIndex pressedIndex() const { return m_pressedIndex; }
    DeploymentRowView::Part pressedPart() const { return m_pressedPart; }
    bool showsFocus() const { return m_keyboardFocus; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;

private:
    void setHovered(const QModelIndex& index, DeploymentRowView::Part part);
    void subscribeToTicks();
    int tickInterval() const;

    Workspace& m_workspace;
    Clock& m_clock;
    DeploymentListModel* m_model;
    DeploymentListDelegate* m_delegate;
    QList<DeploymentSnapshot> m_deployments;
    QPersistentModelIndex m_hoveredIndex;
    DeploymentRowView::Part m_hoveredPart = DeploymentRowView::Part::none;
    QPersistentModelIndex m_pressedIndex;
    DeploymentRowView::Part m_pressedPart = DeploymentRowView::Part::none;
    bool m_keyboardFocus = false;
};
