// The folding row: what goes on which line at a width, and how a line's spare
// width is shared (first up to the size hints, then to those that take spare
// width up to their own maximum, then to those without one).
#include "app/FlowLayout.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <array>

namespace {

// A control with a size hint of its own.
class TBox : public QWidget {
public:
    TBox(QWidget* AParent, QSize AHint, QSizePolicy::Policy AHorizontal) : QWidget(AParent), FHint(AHint) {
        setSizePolicy(AHorizontal, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override { return FHint; }

private:
    QSize FHint;
};

struct TFlowCase {
    const char* Name;
    int Width;
    std::array<QRect, 3> Expected; // a fixed button, a line edit, a panel of a designed width
    int Lines;
};
void PrintTo(const TFlowCase& ACase, std::ostream* AOut) {
    *AOut << ACase.Name;
}

class FlowLayoutTest : public ::testing::Test {
protected:
    FlowLayoutTest() {
        FFlow = new TFlowLayout(8, 4);
        FHost.setLayout(FFlow);
        // A button of 80, a line edit of 40 at the least and 120 wanted, a
        // panel of 50 at the least and 100 at the most.
        FBoxes[0] = new TBox(&FHost, QSize(80, 20), QSizePolicy::Fixed);
        FBoxes[1] = new TBox(&FHost, QSize(120, 20), QSizePolicy::Expanding);
        FBoxes[1]->setMinimumWidth(40);
        FBoxes[2] = new TBox(&FHost, QSize(50, 20), QSizePolicy::Expanding);
        FBoxes[2]->setMinimumWidth(50);
        FBoxes[2]->setMaximumWidth(100);
        for (TBox* box : FBoxes)
            FFlow->addWidget(box);
    }
    QWidget FHost;
    TFlowLayout* FFlow = nullptr;
    std::array<TBox*, 3> FBoxes{};
};

class FlowWidthTest : public FlowLayoutTest, public ::testing::WithParamInterface<TFlowCase> {};

TEST_P(FlowWidthTest, PlacesEachLineAndSharesItsSpareWidth) {
    const TFlowCase& c = GetParam();
    const int height = FFlow->heightForWidth(c.Width);
    FFlow->setGeometry(QRect(0, 0, c.Width, height));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(FBoxes[size_t(i)]->geometry(), c.Expected[size_t(i)]) << i;
    EXPECT_EQ(FFlow->LineCount(c.Width), c.Lines);
    EXPECT_EQ(FFlow->Lines(), c.Lines);
    EXPECT_EQ(height, c.Lines * 20 + (c.Lines - 1) * 4);
}

INSTANTIATE_TEST_SUITE_P(
    Widths, FlowWidthTest,
    ::testing::Values(
        // One line: the edit to its hint, the panel to its maximum, the
        // edit the rest.
        TFlowCase{"Wide", 400, {QRect(0, 0, 80, 20), QRect(88, 0, 204, 20), QRect(300, 0, 100, 20)}, 1},
        // The panel goes below; the edit takes what the first line has to spare.
        TFlowCase{"Narrow", 150, {QRect(0, 0, 80, 20), QRect(88, 0, 62, 20), QRect(0, 24, 100, 20)}, 2},
        // Narrower than the button: one to a line, none below its least width.
        TFlowCase{"NarrowerThanAControl", 60, {QRect(0, 0, 80, 20), QRect(0, 24, 60, 20), QRect(0, 48, 60, 20)}, 3}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

TEST_F(FlowLayoutTest, ItsLeastWidthIsTheWidestLeastWidthAndShortLinesShareTheHeight) {
    EXPECT_EQ(FFlow->minimumSize(), QSize(80, 20));
    EXPECT_EQ(FFlow->sizeHint(), QSize(80 + 8 + 120 + 8 + 50, 20));
    // Two lines want 44; given 30, each gives up 7.
    FFlow->setGeometry(QRect(0, 0, 150, 30));
    EXPECT_EQ(FBoxes[0]->geometry(), QRect(0, 0, 80, 13));
    EXPECT_EQ(FBoxes[2]->geometry(), QRect(0, 17, 100, 13));
    // A hidden control takes no room.
    FBoxes[0]->hide();
    FFlow->invalidate();
    EXPECT_EQ(FFlow->LineCount(150), 1);
    EXPECT_EQ(FFlow->minimumSize(), QSize(50, 20));
}

} // namespace
