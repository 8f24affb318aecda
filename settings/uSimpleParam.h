#pragma once
// Window controls bound to named settings with typed defaults, and the
// parameter set that fills them from the settings file and writes them back.
//
// TBaseParam holds what every parameter shares (control, key, defaults) and
// declares the operations; TControlParam<T> adds the typed view of the
// control; each of the six kinds knows how its control's value is read,
// written and stored.
#include "platform/IniFile.h"
#include "platform/WholeNumber.h"
#include "settings/uRadioGroup.h"
#include "settings/uSimpleList.h"
#include "settings/uStoredSetting.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QSpinBox>
#include <QString>
#include <QTabWidget>
#include <QWidget>

#include <memory>

// The control classes of the settings kinds.
using TWinControl = QWidget;
using TEdit = QLineEdit;
using TCheckBox = QCheckBox;
using TComboBox = QComboBox;
using TPageControl = QTabWidget;
using TSpinEdit = QSpinBox;
// TRadioGroup: settings/uRadioGroup.h.

// Which default was set last.
enum TDefaultType { dtInteger = 0, dtString = 1, dtBoolean = 2 };

// What every parameter shares. The kinds below fill in the operations; here
// they have no value and no effect.
class TBaseParam {
public:
    TBaseParam() = default;
    virtual ~TBaseParam() = default;
    TBaseParam(const TBaseParam&) = delete;
    TBaseParam& operator=(const TBaseParam&) = delete;

    // The bound control; not owned. Guarded, so a control that its window has
    // already destroyed reads as "no control" instead of dangling.
    QPointer<TWinControl> FCtrl;
    QString FIndent;
    TDefaultType FDefType = dtInteger;
    int FDefInteger = 0;
    QString FDefString;
    bool FDefBoolean = false;

    virtual int AsI() { return 0; }
    virtual QString AsS() { return QString(); }
    virtual bool AsB() { return false; }
    virtual void SetI(int val) { (void)val; }
    virtual void SetS(const QString& val) { (void)val; }
    virtual void SetB(bool val) { (void)val; }
    void Binding(TWinControl* ACtrl, const QString& AIndent) {
        FCtrl = ACtrl;
        FIndent = AIndent;
    }
    // The kind's name: "TEditParam", "TCheckBoxParam", ...
    virtual QString ClassName() const { return QStringLiteral("TBaseParam"); }

    // Fills the control from key FIndent of ASection, with the default for a
    // missing key or a text that is no number. No control, no effect.
    virtual void LoadFrom(const TIniFile& AIni, const QString& ASection) = 0;
    // Writes the control's value to key FIndent of ASection; a failed write
    // raises (TIniFile's Exception). No control, nothing written.
    virtual void SaveTo(TIniFile& AIni, const QString& ASection) = 0;

    // Each moves FDefType to its type and keeps the other two defaults.
    void SetDefI(int val) {
        FDefInteger = val;
        FDefType = dtInteger;
    }
    void SetDefS(const QString& val) {
        FDefString = val;
        FDefType = dtString;
    }
    void SetDefB(bool val) {
        FDefBoolean = val;
        FDefType = dtBoolean;
    }
};

// A parameter for controls of class T (or derived from it).
template <class T> class TControlParam : public TBaseParam {
public:
    // The bound control as a T; null when none is bound or it is of another
    // class (so the operations of a kind never act on a foreign control).
    T* Ctrl() const { return qobject_cast<T*>(FCtrl.data()); }
};

class TEditParam : public TControlParam<TEdit> {
public:
    // The text read as a whole number; 0 when it is not one.
    int AsI() override;
    QString AsS() override;
    void SetI(int val) override;
    void SetS(const QString& val) override;
    QString ClassName() const override { return QStringLiteral("TEditParam"); }
    // Stored as text. A text default is read as text, a number default as a
    // whole number; with a flag default the box keeps its text.
    void LoadFrom(const TIniFile& AIni, const QString& ASection) override;
    void SaveTo(TIniFile& AIni, const QString& ASection) override;
};

class TCheckBoxParam : public TControlParam<TCheckBox> {
public:
    bool AsB() override;
    void SetB(bool val) override;
    QString ClassName() const override { return QStringLiteral("TCheckBoxParam"); }
    // Stored as 1/0 with the flag default, whatever default was set last.
    void LoadFrom(const TIniFile& AIni, const QString& ASection) override;
    void SaveTo(TIniFile& AIni, const QString& ASection) override;
};

class TComboBoxParam : public TControlParam<TComboBox> {
public:
    // The selected item's position, -1 for none.
    int AsI() override;
    // The box's text.
    QString AsS() override;
    void SetI(int val) override;
    // The counterpart of AsS: an editable box takes the text; a fixed list
    // selects the item with exactly that text, if there is one.
    void SetS(const QString& val) override;
    QString ClassName() const override { return QStringLiteral("TComboBoxParam"); }
    // Stored as the selected position with the number default.
    void LoadFrom(const TIniFile& AIni, const QString& ASection) override;
    void SaveTo(TIniFile& AIni, const QString& ASection) override;
};

class TRadioGroupParam : public TControlParam<TRadioGroup> {
public:
    int AsI() override;
    // Below -1 is taken as -1; the group is only touched when the value differs.
    void SetI(int val) override;
    QString ClassName() const override { return QStringLiteral("TRadioGroupParam"); }
    // Stored as the selected position with the number default; loading hands
    // the stored value to the group as it is.
    void LoadFrom(const TIniFile& AIni, const QString& ASection) override;
    void SaveTo(TIniFile& AIni, const QString& ASection) override;
};

class TPageControlParam : public TControlParam<TPageControl> {
public:
    // The selected tab's position among the visible tabs, -1 for none.
    int AsI() override;
    // Below -1 is taken as -1; the tabs are only touched when the value differs.
    void SetI(int val) override;
    QString ClassName() const override { return QStringLiteral("TPageControlParam"); }
    // Stored as the position among the visible tabs with the number default.
    void LoadFrom(const TIniFile& AIni, const QString& ASection) override;
    void SaveTo(TIniFile& AIni, const QString& ASection) override;
};

class TSpinEditParam : public TControlParam<TSpinEdit> {
public:
    int AsI() override;
    void SetI(int val) override;
    QString ClassName() const override { return QStringLiteral("TSpinEditParam"); }
    // Stored as the value with the number default; the box clamps to its range.
    void LoadFrom(const TIniFile& AIni, const QString& ASection) override;
    void SaveTo(TIniFile& AIni, const QString& ASection) override;
};

// The page control's TabIndex: the current tab's position among the visible
// tabs, -1 when there is none (or it is hidden).
int PageControlTabIndex(const TPageControl* APages);
// Selects the AIndex-th visible tab. A position with no visible tab (-1
// included) is handed to the tab widget as an invalid index, which it ignores.
void SetPageControlTabIndex(TPageControl* APages, int AIndex);

// The owning list of parameters, in binding order.
class TBaseParamList : public TClassSimpleList<TBaseParam> {
public:
    // Makes the parameter kind that fits ACtrl's class (first fit in the order
    // edit, check box, combo box, radio group, page control, spin edit), binds
    // it, appends it and returns it; the list keeps ownership. Raises
    // Exception("Can not binding <class name>") for any other control, with
    // Qt's class name (a push button gives "QPushButton"); a null control
    // gives "Can not binding ". Nothing is added then.
    TBaseParam* Binding(TWinControl* ACtrl, const QString& AIndent);
};

// The parameter set: controls bound to keys of one section of the settings
// file (SettingsFilePath() of platform/AppPaths).
class TSimpleParam {
public:
    // Section "Main"; the INI object on SettingsFilePath() (no file
    // access yet), owned by the set.
    TSimpleParam();
    // Frees the INI object it made first, then the parameters. An INI object
    // given through SetIniFile is not freed.
    ~TSimpleParam();
    TSimpleParam(const TSimpleParam&) = delete;
    TSimpleParam& operator=(const TSimpleParam&) = delete;

    TBaseParamList FParamList;

    // The INI object that LoadParams and SaveParams use. Replacing it frees
    // nothing and takes no ownership; null turns both calls into no-ops.
    TIniFile* IniFile() const { return FIniFile; }
    void SetIniFile(TIniFile* AValue) { FIniFile = AValue; }
    const QString& SecIndent() const { return FSecIndent; }
    void SetSecIndent(const QString& AValue) { FSecIndent = AValue; }

    // FParamList.Binding; the caller sets the default on the result.
    TBaseParam* Binding(TWinControl* ACtrl, const QString& AIndent);
    // Binds ACtrl under the setting's key with the setting's default (text,
    // number or flag). The entry is read and written in the set's section,
    // which must be the setting's.
    TBaseParam* Binding(TWinControl* ACtrl, const TTextSetting& ASetting);
    TBaseParam* Binding(TWinControl* ACtrl, const TIntegerSetting& ASetting);
    TBaseParam* Binding(TWinControl* ACtrl, const TFlagSetting& ASetting);
    // Fills every bound control from the file, read once (default for a
    // missing key or a text that is not a number). Never raises for a bad or
    // missing file.
    void LoadParams();
    // Writes every bound control's value, all in one writing of the file
    // (TIniBatch; inside a batch the caller opened, that batch writes). A
    // failure raises TIniFile's Exception and writes none of them: the file
    // stays as it was.
    void SaveParams();

private:
    friend struct TSimpleParamProbe; // tests reach Get through it

    // First parameter whose key equals AIndent with ASCII letters compared
    // without regard to case; null when there is none.
    TBaseParam* Get(const QString& AIndent);

    TIniFile* FIniFile = nullptr;
    QString FSecIndent;
    std::unique_ptr<TIniFile> Ainifile;
};
