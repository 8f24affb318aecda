#pragma once
// The controls the settings tests bind: one of each kind, in a known state.
#include "settings/uRadioGroup.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <QWidget>

#include <memory>

enum class TKind { Edit, Check, Combo, Radio, Page, Spin };

// One control of each kind in a known starting state, chosen to differ from
// what the load cases (ParamSetTest) expect to see.
inline std::unique_ptr<QWidget> MakeControl(TKind AKind) {
    switch (AKind) {
    case TKind::Edit:
        return std::make_unique<QLineEdit>(QStringLiteral("keep"));
    case TKind::Check:
        return std::make_unique<QCheckBox>();
    case TKind::Combo: {
        auto box = std::make_unique<QComboBox>();
        box->addItems({"zero", "one", "two"});
        return box;
    }
    case TKind::Radio: {
        auto group = std::make_unique<TRadioGroup>();
        group->SetItems({"a", "b", "c"});
        group->SetItemIndex(0);
        return group;
    }
    case TKind::Page: {
        // Tab 1 is hidden: visible positions 0, 1, 2 are tabs 0, 2, 3.
        auto pages = std::make_unique<QTabWidget>();
        for (const char* name : {"p0", "p1", "p2", "p3"})
            pages->addTab(new QWidget, QString::fromLatin1(name));
        pages->setTabVisible(1, false);
        return pages;
    }
    case TKind::Spin: {
        auto spin = std::make_unique<QSpinBox>();
        spin->setRange(-1000, 1000);
        spin->setValue(3);
        return spin;
    }
    }
    return nullptr;
}
