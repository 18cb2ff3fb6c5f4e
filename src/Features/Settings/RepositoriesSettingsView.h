#pragma once
// The Repositories pane: every repository the installation store holds, searchable, each one
// switched on or off for monitoring, with a refresh from GitHub.

#include "Platform/Core/Coro.h"

#include <QTimer>
#include <QWidget>

class AuthenticationStore;
class ContentUnavailableView;
class InstallationStore;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedWidget;
class RepositoryListModel;
class SymbolLabel;

class RepositoriesSettingsView : public QWidget {
    Q_OBJECT
public:
    RepositoriesSettingsView(AuthenticationStore& authenticationStore, InstallationStore& installationStore,
                             QWidget* parent = nullptr);

    bool isRefreshing() const { return m_isRefreshing; }
    // A refresh from this pane runs, or the store is loading for someone else.
    bool repositoryRefreshIsInProgress() const;

    QPushButton* refreshButton() const { return m_refreshButton; }
    bool isShowingRefreshSpinner() const { return m_showsSpinner; }
    QLineEdit* searchField() const { return m_search; }
    QPushButton* enableAllButton() const { return m_enableAll; }
    QPushButton* disableAllButton() const { return m_disableAll; }
    QListView* listView() const { return m_list; }
    RepositoryListModel* model() const { return m_model; }
    QWidget* loadingView() const { return m_loading; }
    ContentUnavailableView* noResultsView() const { return m_noResults; }
    // The page of the content area that shows now: the list, the loading view or a placeholder.
    QWidget* currentContent() const;
    SymbolLabel* staleLabel() const { return m_stale; }

protected:
    void changeEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    QCoro::Task<void> runRefresh();
    void setRefreshing(bool refreshing);
    void updateHeader();
    void updateContent();
    void updateSpinnerFrame();
    void applyStyle();

    AuthenticationStore& m_authenticationStore;
    InstallationStore& m_installationStore;
    bool m_isRefreshing = false;

    QLabel* m_title;
    QLabel* m_subtitle;
    QPushButton* m_refreshButton;
    QLineEdit* m_search;
    QPushButton* m_enableAll;
    QPushButton* m_disableAll;
    QStackedWidget* m_content;
    QWidget* m_loading;
    ContentUnavailableView* m_noResults;
    QListView* m_list;
    RepositoryListModel* m_model;
    SymbolLabel* m_stale;
    // Turns the spinner in the refresh button; runs only while it shows and the pane is visible.
    QTimer m_spinnerTimer;
    bool m_showsSpinner = false;
    int m_spinnerAngle = 0;
};
