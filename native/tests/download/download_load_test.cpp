// This executable links neither libcurl, libarchive nor libbz2: the application opens them on
// the first download, and only then may they be mapped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "asr/download.hpp"
#include "asr/model_store.hpp"
#include "lib/commands.hpp"
#include "local_http_server.hpp"
#include "platform/test/test_app.hpp"
#include "support/process_maps.hpp"
#include "temp_dir.hpp"

namespace qv::testing {
namespace {

const char* const kLibraries[] = {"libcurl.so", "libarchive.so", "libbz2.so"};

// Each test runs in a process of its own, so nothing has opened the libraries before.
TEST(DownloadLoad, OpensTheDownloadLibrariesOnFirstUseOnly) {
  for (const char* lib : kLibraries) EXPECT_FALSE(mapped(lib)) << lib;

  TempDir tmp;
  LocalHttpServer server;
  server.route("/silero_vad.onnx", Route{.body = "silero weights"});
  server.route("/" + std::string(asr::kEnModelDir) + ".tar.bz2", Route{.body = read_file(QV_MODEL_ARCHIVE)});
  ::setenv(asr::kModelBaseEnv, server.base_url().c_str(), 1);
  auto app = std::make_shared<platform::testing::TestApp>();
  app->set_data_dir(tmp.path() / "data");
  platform::Builder builder;
  builder.commands = [](platform::Invocation&& inv) { return dispatch_command(std::move(inv)); };
  ASSERT_TRUE(app->start(std::move(builder)));

  auto answer = app->invoke("asr_download_model", platform::Json{{"language", "en"}}, "main", std::chrono::seconds(60));
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_TRUE(asr::is_model_downloaded(*app, "en"));
  for (const char* lib : kLibraries) EXPECT_TRUE(mapped(lib)) << lib;
  app->wait_tasks();
  ::unsetenv(asr::kModelBaseEnv);
}

}  // namespace
}  // namespace qv::testing
