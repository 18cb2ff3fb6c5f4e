#pragma once
// One titled section of the list: its header and which of its rows carry a divider.

#include "Deployments/DeploymentModels.h"

#include <QCoreApplication>
#include <QFont>
#include <QList>
#include <QLocale>
#include <QPalette>
#include <QRect>
#include <QString>

class QPainter;

class DeploymentSectionView {
    Q_DECLARE_TR_FUNCTIONS(DeploymentSectionView)
public:
    static constexpr int horizontalPadding = 14;
    static constexpr int verticalPadding = 8;
    static constexpr int dividerInset = 14;

    DeploymentSectionView() = default;
    DeploymentSectionView(QString title, QList<DeploymentSnapshot> deployments)
        : m_title(std::move(title)), m_deployments(std::move(deployments)) {}

    const QString& title() const { return m_title; }
    const QList<DeploymentSnapshot>& deployments() const { return m_deployments; }

    // Every row but the one carrying the last deployment's id has a divider under it.
    bool hasDivider(int row) const;
    static QString formattedCount(qsizetype count, const QLocale& locale);

    static QFont titleFont();
    static QFont countFont();
    static int headerHeight();
    void paintHeader(QPainter* painter, const QRect& rect, const QPalette& palette,
                     const QLocale& locale) const;
    static void paintDivider(QPainter* painter, const QRect& rowRect, const QPalette& palette);

    bool operator==(const DeploymentSectionView&) const = default;

private:
    QString m_title;
    QList<DeploymentSnapshot> m_deployments;
};
