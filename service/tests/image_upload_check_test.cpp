/*
 * Pins down the check made before an image upload: with no scheduler installed it lets everything
 * pass, and with the recording one it throws the refusal the test has set, with matching status
 * and details.
 */
#include "core/api_scheduler.h"
#include "testing/recording_api_scheduler.h"

#include <gtest/gtest.h>

namespace image_upload_check_test {

TEST(ImageUploadCheckTest, WithoutASchedulerEveryUploadIsAccepted)
{
    // The cast makes the shift 64 bits wide; 1 << 40, one tebibyte, would overflow an int.
    EXPECT_NO_THROW(api_scheduler().check_service_image_upload(int64_t(1) << 40));
}

TEST(ImageUploadCheckTest, RecordingSchedulerRaisesTheRefusalItIsGiven)
{
    InstalledRecordingScheduler scheduler;
    EXPECT_NO_THROW(api_scheduler().check_service_image_upload(10));
    scheduler->image_refusal = QStringLiteral("attachment_space_full");
    try {
        api_scheduler().check_service_image_upload(20);
        ADD_FAILURE() << "accepted";
    } catch (const EkqServiceError &error) {
        EXPECT_EQ(error.code(), "attachment_space_full");
        EXPECT_EQ(error.http_status(), 409);
    }
    // The refusal code selects the status, 409 before and 429 here, and retry_after joins the
    // details.
    scheduler->image_refusal = QStringLiteral("attachment_upload_limited");
    scheduler->retry_after = 1700;
    try {
        api_scheduler().check_service_image_upload(30);
        ADD_FAILURE() << "accepted";
    } catch (const EkqServiceError &error) {
        EXPECT_EQ(error.http_status(), 429);
        EXPECT_EQ(error.details_object(),
                  (nlohmann::ordered_json{{"error", "attachment_upload_limited"}, {"retry_after", 1700}}));
    }
    // Refused calls are recorded too.
    EXPECT_EQ(scheduler->calls(),
              QStringList(
                  {"check_service_image_upload 10", "check_service_image_upload 20", "check_service_image_upload 30"}));
}

} // namespace image_upload_check_test
