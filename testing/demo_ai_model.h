#pragma once
// The demo cloud's AI: a model without any intelligence that answers every
// AI task of the program from the request itself, at once and always the
// same way, so that `make run` and the journeys show each command at work.
// Every answer says that it comes from the demo. It also serves the idea
// page's templates.
//
// Words in the request show the failure paths:
//   "demo-fail"    the cloud fails the first request of that text (HTTP 503);
//                  asking again with the same text is answered
//   "demo-refuse"  the content check refuses the request
//   "demo-busy"    the cloud answers "too many requests"
//   "demo-slow"    the answer takes longer (time to close and restart the
//                  program while it is pending)
//   "demo-lost"    the cloud takes the request and forgets it: the program
//                  gives up on it after its own time limit
//   "demo-never"   the cloud takes the request and keeps it in its queue for
//                  ever: it is never answered, and the program waits until
//                  the user cancels it

#include "testing/fake_cloud.h"

#include <QtCore/QString>

#include <nlohmann/json.hpp>

#include <chrono>
#include <mutex>
#include <set>
#include <string>

// How long an answer stays in the cloud's queue, and a "demo-slow" one.
struct DemoAiTimes {
    std::chrono::milliseconds answer{1000};
    std::chrono::milliseconds slow{20000};
};

class DemoAiModel
{
public:
    explicit DemoAiModel(DemoAiTimes times = {}) : m_times(times) {}
    FakeCloud::AiTaskOutcome answer(const QString &user_id, const nlohmann::json &task);

private:
    const DemoAiTimes m_times;
    std::mutex m_lock;
    // Texts that failed once, and the keys of the requests that fail (the
    // program sends a failed request again).
    std::set<std::string> m_failed_texts;
    std::set<std::string> m_failing_keys;
};

// The answer of the demo model for an AI type and the text of the user's
// message (the chat question with its document after "\n>>>>\n", the
// outline of a mind map, the Base64 of a picture, the steps of a
// template). Markdown, except the structured answers the cloud gives: the
// JSON of a node extension, "base64:" and a JPEG picture for an image.
std::string demo_ai_answer(const std::string &ai_type, const std::string &request);

// The idea page's templates: categories mapped to template lists.
nlohmann::json demo_ai_templates();

// The demo model and the templates in the fake.
void use_demo_ai(FakeCloud &cloud, DemoAiTimes times = {});
