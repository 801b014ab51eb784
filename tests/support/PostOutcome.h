// One PostBody as a wire test sees it: the body text, or the error it
// raised with what that error carries.
#pragma once

#include "HttpClient.h"

#include <chrono>
#include <future>
#include <string>

namespace zivazedo::test {

struct PostOutcome {
  bool succeeded = false;
  std::string text;            // the response body, or the drained one
  bool protocolError = false;  // EIdHTTPProtocolException
  int errorCode = 0;
  std::string statusLine;
  bool stopped = false;  // EIdStopped
  std::string error;
  std::chrono::steady_clock::time_point ended;  // when PostBody returned or threw
};

inline PostOutcome PostCatching(TIdHTTP& http, const std::string& address, TStream& body) {
  PostOutcome outcome;
  try {
    outcome.text = http.PostBody(address, body);
    outcome.succeeded = true;
  } catch (const EIdHTTPProtocolException& error) {
    outcome.protocolError = true;
    outcome.errorCode = error.ErrorCode();
    outcome.statusLine = error.StatusLine();
    outcome.text = error.BodyText();
    outcome.error = error.what();
  } catch (const EIdStopped& error) {
    outcome.stopped = true;
    outcome.error = error.what();
  } catch (const EIdException& error) {
    outcome.error = error.what();
  }
  outcome.ended = std::chrono::steady_clock::now();
  return outcome;
}

// Posts bytes as the whole body.
inline PostOutcome PostBytes(TIdHTTP& http, const std::string& address, const std::string& bytes) {
  TMemoryStream body;
  body.Write(bytes.data(), bytes.size());
  return PostCatching(http, address, body);
}

// The same on a thread of its own, for a test that waits for it bounded or
// stops it meanwhile; http must outlive the future.
inline std::future<PostOutcome> PostBytesInBackground(TIdHTTP& http, std::string address,
                                                      std::string bytes) {
  return std::async(std::launch::async,
                    [&http, address = std::move(address), bytes = std::move(bytes)] {
                      return PostBytes(http, address, bytes);
                    });
}

}  // namespace zivazedo::test
