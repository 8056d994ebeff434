// Every file operation of a save and of a restore made to fail in turn, the first call, then the
// second, and so on until the operation runs clean: the configuration file is always the old or
// the new one, the answer says which (200 with the new file's tag, or a failure with the old file
// in place), and no version of the history is lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "dsl/json.hpp"
#include "dsl/writer.hpp"
#include "service/file_tag.hpp"
#include "service/router.hpp"
#include "support/log_capture.hpp"
#include "support/storage_faults.hpp"
#include "support/temp_folder.hpp"

namespace zolm::service {
namespace {

namespace fs = std::filesystem;

const std::string originalFile = "# исходный файл\nМЕНЮ Главное\nКОНЕЦ\n\n";

std::string listBody(int number) {
    return R"([{"id":1,"type":"ДОКУМЕНТ","name":"Версия)" + std::to_string(number) +
           R"(","comments":"","content":"ПОЛЕ Номер СТРОКА\n"}])";
}

std::string fileOf(const std::string& body) {
    return dsl::renderDSL(*dsl::decodeBlocksJSON(body));
}

std::string tagOf(const std::string& bytes) {
    return entityTag(dsl::hashContent(bytes));
}

// A configuration with two versions, in a folder of its own; requests go through the service's
// router with the file operations given.
struct Configuration {
    support::TempFolder folder;
    fs::path configPath = folder / "dsl_scripts" / "main.zolm";
    platform::Storage files = platform::systemStorage();

    Configuration() {
        EXPECT_TRUE(support::writeFile(configPath, originalFile));
        EXPECT_EQ(call("POST", "/api/save", listBody(1)).Status, 200);
        EXPECT_EQ(call("POST", "/api/save", listBody(2)).Status, 200);
    }

    Response call(const std::string& method, const std::string& target, std::string body = {},
                  HeaderList headers = {}) {
        ServiceSettings settings;
        settings.Config = {.Path = [this] { return configPath; }, .History = {}, .Files = files};
        Request request;
        request.Method = method;
        request.Target = target;
        request.Body = std::move(body);
        request.Headers = std::move(headers);
        request.Headers.push_back({"Host", "127.0.0.1:8089"});
        request.RemoteAddress = "127.0.0.1:1";
        return routeRequest(routeTable(settings), 8089, std::move(request));
    }

    std::vector<Version> versions() const {
        return listVersions(configPath).value_or(std::vector<Version>{});
    }

    // The versions' bytes, sorted.
    std::vector<std::string> versionBytes() const {
        std::vector<std::string> bytes;
        for (const Version& version : versions()) {
            bytes.push_back(support::readFile(historyFolder(configPath) / version.Name));
        }
        std::ranges::sort(bytes);
        return bytes;
    }
};

bool holdsAll(const std::vector<std::string>& after, const std::vector<std::string>& before) {
    return std::ranges::includes(after, before);
}

// What a request to `target` does to a configuration: the bytes it writes.
struct Operation {
    std::string Label;
    std::function<Response(Configuration&)> Run;
    std::string NewFile;
};

void failEveryCallInTurn(const Operation& operation) {
    support::LogCapture quiet;
    const std::string oldFile = fileOf(listBody(2));
    int calls = 0;
    std::string names;
    for (int failAt = 1;; ++failAt) {
        SCOPED_TRACE(operation.Label + ", call " + std::to_string(failAt));
        Configuration configuration;
        const auto before = configuration.versionBytes();
        ASSERT_EQ(before.size(), 2u);
        auto counted = std::make_shared<support::StorageCalls>();
        counted->FailAt = failAt;
        counted->Error = support::ioError();
        configuration.files = support::countedStorage(counted);
        const Response answer = operation.Run(configuration);
        configuration.files = platform::systemStorage();
        const std::string onDisk = support::readFile(configuration.configPath);
        if (counted->Failed.empty()) {
            // Past the last call: the operation ran clean.
            EXPECT_EQ(answer.Status, 200) << answer.Body;
            EXPECT_EQ(onDisk, operation.NewFile);
            calls = failAt - 1;
            for (const std::string& name : counted->Names) {
                names += (names.empty() ? "" : ", ") + name;
            }
            break;
        }
        SCOPED_TRACE("the failed call: " + counted->Failed);
        if (answer.Status == 200) {
            EXPECT_EQ(onDisk, operation.NewFile);
            EXPECT_EQ(findHeader(answer.Headers, "ETag"), tagOf(onDisk));
        } else {
            EXPECT_EQ(onDisk, oldFile) << answer.Status << " " << answer.Body;
            EXPECT_GE(answer.Status, 400);
        }
        const auto after = configuration.versionBytes();
        EXPECT_TRUE(holdsAll(after, before)) << "a version was lost";
        // The replaced file is a version unless the failed call was one of keeping it.
        if (answer.Status == 200 && counted->Failed != "MakeHardLink" &&
            counted->Failed != "CreateDirectories") {
            EXPECT_TRUE(std::ranges::binary_search(after, oldFile))
                << "the replaced file is not kept as a version";
        }
        // A load answers what is on disk.
        const Response loaded = configuration.call("GET", "/api/load");
        EXPECT_EQ(loaded.Status, 200);
        EXPECT_EQ(findHeader(loaded.Headers, "ETag"), tagOf(onDisk));
        if (::testing::Test::HasFatalFailure()) {
            return;
        }
    }
    std::cout << "FIGURES storage faults " << operation.Label << ": " << calls
              << " file operations, each made to fail once (" << names << ")\n";
    EXPECT_GT(calls, 5);
}

TEST(StorageFaults, EveryFailingCallOfASaveLeavesTheOldOrTheNewFileAndEveryVersion) {
    failEveryCallInTurn(
        {.Label = "save",
         .Run =
             [](Configuration& configuration) {
                 // Named by the tag of the file in place, so that the save reads it first.
                 return configuration.call(
                     "POST", "/api/save", listBody(3),
                     {{"If-Match", tagOf(support::readFile(configuration.configPath))}});
             },
         .NewFile = fileOf(listBody(3))});
}

TEST(StorageFaults, EveryFailingCallOfARestoreLeavesTheOldOrTheNewFileAndEveryVersion) {
    failEveryCallInTurn({.Label = "restore",
                         .Run =
                             [](Configuration& configuration) {
                                 const std::string oldest = configuration.versions().back().Name;
                                 return configuration.call("POST",
                                                           "/api/history/" + oldest + "/restore");
                             },
                         .NewFile = originalFile});
}

}  // namespace
}  // namespace zolm::service
