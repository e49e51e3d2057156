#include "ui/Stage.h"

#include <gtest/gtest.h>

namespace nocturo {
namespace {

// A stage is only the service's exact name: no folding of case, no trimming. Any other text is kept as
// sent and read as unknown.
TEST(Stage, OnlyTheExactNamesAreStages)
{
    struct Row {
        const char* text;
        Stage stage;
    };
    const Row rows[] = {
        { "pet", Stage::pet },
        { "sleepy", Stage::sleepy },
        { "vampire", Stage::vampire },
        { "Vampire", Stage::unknown },
        { "SLEEPY", Stage::unknown },
        { " pet", Stage::unknown },
        { "pet ", Stage::unknown },
        { "sleepy\n", Stage::unknown },
        { "", Stage::unknown },
        { "ghost", Stage::unknown },
        { "dusk", Stage::unknown },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string("\"") + row.text + "\"");
        EXPECT_EQ(parseStage(row.text), row.stage);
        const StageName name(row.text);
        EXPECT_EQ(name.stage(), row.stage);
        EXPECT_EQ(name.text(), row.text);
    }
    for (Stage stage : { Stage::pet, Stage::sleepy, Stage::vampire }) {
        EXPECT_EQ(parseStage(stageName(stage)), stage);
    }
    EXPECT_EQ(stageName(Stage::unknown), "");
    // Two unknown names are still two different texts.
    EXPECT_NE(StageName("ghost"), StageName("dawn"));
    EXPECT_EQ(StageName(), StageName(""));
}

// The mascot's picture, shared by the desktop and the share card.
TEST(Stage, EachStageHasItsPicture)
{
    EXPECT_EQ(stageArt(Stage::sleepy), "pip-sleepy");
    EXPECT_EQ(stageArt(Stage::vampire), "pip-vampire");
    EXPECT_EQ(stageArt(Stage::pet), "pet");
}

} // namespace
} // namespace nocturo
