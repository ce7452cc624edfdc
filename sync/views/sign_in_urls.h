#pragma once
// The addresses the sign-in windows open in the browser. The cloud API's
// origin is api_base_url, the account's web pages live under web_origin;
// the browser sign-in provider's values are deployment settings with
// environment overrides, in the style of api_base_url.

#include <QtCore/QString>

// The licence agreement and the privacy policy.
QString eula_url();
QString privacy_url();
// The web page where the user manages the devices signed in to the account.
QString account_page_url();
// Browser sign-in with Google: the API origin + "/api/v1/login/google" and
// the sign-in's state, which the cloud hands back with the sign-in.
QString google_sign_in_url(const QString &state);
// The Apple authorisation endpoint's origin (NIVRA_APPLE_AUTH_ORIGIN) and
// the web client's identifier (NIVRA_APPLE_CLIENT_ID).
QString apple_auth_origin();
QString apple_client_id();
// The Apple authorisation page for one sign-in; frame_id names it, state
// goes to the cloud's redirect address and back with the sign-in.
QString apple_sign_in_url(const QString &frame_id, const QString &state);
