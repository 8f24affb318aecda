#pragma once
// TSongModel: the window's song list as a Qt item model over the rows of a
// TRunPresenter. Six columns, as the list has always had them (序号, 歌名, 歌手,
// 时长, hash, 备注), whose display texts are the ones screen readers read; the
// rest of a row's state rides in roles (its state, reason, bytes, speed,
// tries, the next try and the saved file) for the delegate that paints it and
// for the window's commands. Changes reach the view at most ten times a second
// a row: a row's changes are gathered and told together.
//
// UI thread only.
#include "app/RunPresenter.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QPalette>
#include <QPointer>
#include <QSet>
#include <QTimer>

class TSongModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum TColumn { ColIndex = 0, ColSongName, ColSinger, ColDuration, ColHash, ColRemark, ColumnCount };
    enum TRole {
        StateRole = Qt::UserRole + 1, // int(TRowKind)
        ReasonRole,                   // QString: why it failed (failed, waiting to retry)
        ReceivedRole,                 // qint64: bytes so far while it transfers, -1 when not read
        TotalRole,                    // qint64: bytes in all, -1 when unknown
        SpeedRole,                    // qint64: bytes a second while it transfers, 0 when unknown
        TriesRole,                    // int: downloads started for it in the run
        NextTryRole,                  // QDateTime: when its next try begins (waiting to retry)
        FileRole,                     // QString: the saved file's name in the save folder
        SortRole,                     // what the column sorts by (numbers as numbers)
    };
    // What a row shows, finer than the run's states: a song the run asks
    // about, one whose transfer runs, one it skipped (its file was there).
    enum TRowKind { KindWaiting, KindAsking, KindTransferring, KindSaved, KindSkipped, KindFailed, KindRetrying };
    static constexpr int KindCount = KindRetrying + 1;

    explicit TSongModel(TRunPresenter& APresenter, QObject* AParent = nullptr);

    int rowCount(const QModelIndex& AParent = QModelIndex()) const override;
    int columnCount(const QModelIndex& AParent = QModelIndex()) const override;
    QVariant data(const QModelIndex& AIndex, int ARole = Qt::DisplayRole) const override;
    QVariant headerData(int ASection, Qt::Orientation AOrientation, int ARole = Qt::DisplayRole) const override;

    static TRowKind KindOf(const TRunRow& ARow);
    // The text colour of a kind's remark on APalette's base: each at least
    // 4.5:1 against it, in a light palette and a dark one alike.
    static QColor KindColor(TRowKind AKind, const QPalette& APalette);
    // The contrast ratio of two colours (WCAG 2: relative luminance).
    static double Contrast(const QColor& A, const QColor& B);
    // A waiting-to-retry row's tooltip line: "12 秒后第 2 次重试".
    static QString RetryText(const TRunRow& ARow, const QDateTime& ANow);
    // The texts of a row's cells, as the list shows them.
    QStringList RowTexts(int ARow) const;

    // Tells the view every gathered change now (tests, and before a copy).
    void Flush();

private:
    void Changed(int ARow);

    // The window's presenter; it goes before the window's children do (the
    // list may still ask as the window closes), and the model is empty then.
    QPointer<TRunPresenter> FPresenter;
    QSet<int> FDirty;
    QTimer FFlush;
};
