#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace nocturo {

// The mascot's stage of the day, which every surface draws. `unknown` stands for a name the service sent
// that this build does not know: each surface draws it as its own default.
enum class Stage { pet, sleepy, vampire, unknown };

// The stage's name as the service writes it; an unknown stage has none.
constexpr std::string_view stageName(Stage stage)
{
    switch (stage) {
    case Stage::pet:
        return "pet";
    case Stage::sleepy:
        return "sleepy";
    case Stage::vampire:
        return "vampire";
    case Stage::unknown:
        return "";
    }
    return "";
}

// The stage a name stands for: the exact, case-sensitive names only; any other text is unknown.
constexpr Stage parseStage(std::string_view name)
{
    for (Stage stage : { Stage::pet, Stage::sleepy, Stage::vampire }) {
        if (stageName(stage) == name) {
            return stage;
        }
    }
    return Stage::unknown;
}

// The name of the mascot's picture of the stage among the application's resources, its still and its
// movie alike; an unknown stage is drawn as the pet.
inline std::string stageArt(Stage stage)
{
    switch (stage) {
    case Stage::sleepy:
        return "pip-sleepy";
    case Stage::vampire:
        return "pip-vampire";
    case Stage::pet:
    case Stage::unknown:
        break;
    }
    return "pet";
}

// A stage as a reply names it: the text kept exactly as sent, read once into the stage it stands for.
class StageName {
public:
    StageName() = default;
    StageName(std::string text)
        : text_(std::move(text))
        , stage_(parseStage(text_))
    {
    }
    StageName(const char* text)
        : StageName(std::string(text))
    {
    }

    const std::string& text() const { return text_; }
    Stage stage() const { return stage_; }

    bool operator==(const StageName& other) const { return text_ == other.text_; }

private:
    std::string text_;
    Stage stage_ = Stage::unknown;
};

} // namespace nocturo
