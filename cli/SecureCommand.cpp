// sealbatch secure INPUT... [options]: the whole run of the desktop command, from the command
// line. Options change the saved settings for this run only.
#include "CliContext.h"
#include "CliOptions.h"
#include "TerminalMonitor.h"
#include "batch/BatchProcessor.h"
#include "batch/InputCollection.h"
#include "passwords/PasswordStrength.h"
#include "passwords/RandomSource.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <sstream>

namespace {

constexpr const char* kSummaryFormat =
    "Total number of files processed: %d\nTotal number of files secured: %d.\n";
constexpr const char* kNotCompletedHeading = "Operation did not complete sucessefully:";
constexpr std::size_t kShownStartErrors = 5;

struct SecureOptions {
    std::vector<std::string> inputs;
    std::optional<std::string> output;
    std::optional<std::string> passwordFile;
    std::optional<bool> openPassword;
    std::optional<bool> permissionsPassword;
    std::optional<std::string> allow;
    GeneratorOptions generator;
    std::optional<bool> overwrite;
    std::optional<bool> append;
    bool linearize = false;
    bool quiet = false;
    std::optional<bool> aes256;
};

bool IsFolder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Applies --allow: the named permissions are granted, every other one denied.
bool ApplyAllowList(const std::string& list, StandardSecuritySettings& security,
                    std::string& error) {
    struct Permission {
        const char* name;
        bool StandardSecuritySettings::*flag;
    };
    static constexpr Permission kPermissions[] = {
        {"print", &StandardSecuritySettings::CanPrint},
        {"edit", &StandardSecuritySettings::CanEdit},
        {"notes", &StandardSecuritySettings::CanEditNotes},
        {"forms", &StandardSecuritySettings::CanFillForms},
        {"templates", &StandardSecuritySettings::CanCreateTemplates},
        {"assembly", &StandardSecuritySettings::CanAssemble},
        {"copy", &StandardSecuritySettings::CanCopy},
    };
    StandardSecuritySettings changed = security;
    for (const auto& permission : kPermissions) {
        changed.*permission.flag = false;
    }
    changed.AllowAll = false;
    if (list != "none") {
        std::stringstream items(list);
        std::string item;
        while (std::getline(items, item, ',')) {
            bool known = false;
            for (const auto& permission : kPermissions) {
                if (item == permission.name) {
                    changed.*permission.flag = true;
                    known = true;
                }
            }
            if (!known) {
                error = "Unknown permission \"" + item +
                        "\" in --allow; use print, edit, notes, forms, templates, assembly, "
                        "copy, or none.";
                return false;
            }
        }
    }
    security = changed;
    return true;
}

// The permission switches follow the permissions password, as the settings sheet keeps them:
// without one, nothing is restricted.
void KeepPermissionInvariant(SecurityPolicy& policy) {
    StandardSecuritySettings& security = policy.Security;
    if (!policy.HasPermissionPassword) {
        security.AllowAll = true;
        security.CanCopy = security.CanEdit = security.CanEditNotes = security.CanPrint =
            security.CanFillForms = security.CanAssemble = security.CanCreateTemplates = true;
    } else {
        security.AllowAll = false;
    }
}

int RunSecure(CliContext& context, SecureOptions& options) {
    // Collect the input list: one folder, or PDF files in the order given.
    PathList inputs;
    std::size_t folders = 0;
    for (const auto& input : options.inputs) {
        folders += IsFolder(input) ? 1 : 0;
    }
    if (folders > 0 && options.inputs.size() > 1) {
        std::fprintf(stderr,
                     "sealbatch secure: give either one folder or one or more PDF files, not "
                     "both or several folders.\n");
        return kExitUsage;
    }

    context.LoadSettings();
    BatchSettings& settings = context.settings;
    if (settings.OutputFolder.empty() || settings.PasswordFile.empty()) {
        settings.ResetLocations();
    }
    if (options.output) {
        settings.OutputFolder = *options.output;
    }
    if (options.passwordFile) {
        settings.PasswordFile = *options.passwordFile;
    }
    if (options.openPassword) {
        settings.Policy.HasOpenPassword = *options.openPassword;
    }
    if (options.permissionsPassword) {
        settings.Policy.HasPermissionPassword = *options.permissionsPassword;
    }
    if (options.allow && options.permissionsPassword == false) {
        std::fprintf(stderr,
                     "sealbatch secure: --allow restricts through a permissions password; it "
                     "cannot go with --no-permissions-password.\n");
        return kExitUsage;
    }
    if (options.allow) {
        std::string error;
        if (!ApplyAllowList(*options.allow, settings.Policy.Security, error)) {
            std::fprintf(stderr, "sealbatch secure: %s\n", error.c_str());
            return kExitUsage;
        }
        settings.Policy.HasPermissionPassword = true;
    }
    KeepPermissionInvariant(settings.Policy);
    ApplyGeneratorOptions(options.generator, settings.Password);
    if (options.overwrite) {
        settings.DoNotOverwrite = !*options.overwrite;
    }
    if (options.append) {
        settings.AppendPasswords = *options.append;
    }
    if (options.linearize) {
        settings.SaveLinearized = true;
    }
    if (options.aes256) {
        settings.Policy.Security.UseAes256 = *options.aes256;
    }
    if (!settings.Validate()) {
        return kExitUsage;  // the message is on stderr
    }
    // Settings that pass validation but could not make a single password.
    if (const std::string problem = GeneratorProblem(settings.Password); !problem.empty()) {
        std::fprintf(stderr, "sealbatch secure: %s\n", problem.c_str());
        return kExitUsage;
    }
    ChooseRandomSource(options.generator);
    if (!options.quiet && ::isatty(STDERR_FILENO) != 0) {
        std::fprintf(stderr, "Passwords: %s\n",
                     DescribeGeneratorStrength(settings.Password).c_str());
    }

    if (folders == 1) {
        settings.InputType = 1;
        LastInputFolder() = options.inputs.front();
        ScanFolder(LastInputFolder(), "pdf", inputs, true);
    } else {
        settings.InputType = 0;
        inputs = options.inputs;
    }

    ErrorList errors;
    int secured = 0;
    TerminalMonitor monitor(!options.quiet && ::isatty(STDERR_FILENO) != 0);
    const bool ran = SecureBatch(settings, inputs, errors, secured, monitor);
    if (!ran) {
        std::string message = kNotCompletedHeading;
        for (std::size_t i = 0; i < errors.size() && i < kShownStartErrors; ++i) {
            message += "\n" + errors[i].message;
        }
        std::fprintf(stderr, "%s\n", message.c_str());
        return kExitUsage;
    }
    if (!options.quiet) {
        std::printf(kSummaryFormat, static_cast<int>(inputs.size()), secured);
        std::fflush(stdout);
    }
    for (const auto& error : errors) {
        std::fprintf(stderr, "%s\n", error.message.c_str());
    }
    const bool complete = secured == static_cast<int>(inputs.size()) && !monitor.WasCancelled();
    return complete ? kExitSuccess : kExitFailure;
}

// A --name/--no-name pair that sets `target` only when one of them is given; the later one wins.
void AddSwitch(CLI::App& command, const std::string& on, const std::string& off,
               std::optional<bool>& target, const std::string& description) {
    command.add_flag_callback(
        on, [&target] { target = true; }, description);
    command.add_flag_callback(
        off, [&target] { target = false; }, "The opposite of " + on);
}

}  // namespace

void AddSecureCommand(CLI::App& app, CliContext& context) {
    auto options = std::make_shared<SecureOptions>();
    CLI::App* secure = app.add_subcommand(
        "secure",
        "Secure PDF documents: every document gets fresh passwords and a secured copy in the "
        "output folder, and its passwords go into the password file. Options apply to this run "
        "only; the saved settings are not changed.");
    secure
        ->add_option("INPUT", options->inputs,
                     "One folder (scanned with its subfolders) or PDF files")
        ->required();
    secure->add_option("-o,--output", options->output, "Folder for the secured copies");
    secure->add_option("-p,--passwords", options->passwordFile,
                       "Password file; a name ending in .xml gives XML, anything else CSV");
    AddSwitch(*secure, "--open-password", "--no-open-password", options->openPassword,
              "Give every document an open password");
    AddSwitch(*secure, "--permissions-password", "--no-permissions-password",
              options->permissionsPassword,
              "Give every document a permissions password that restricts it");
    secure->add_option("--allow", options->allow,
                       "Permissions granted, comma-separated from print, edit, notes, forms, "
                       "templates, assembly, copy, or none; the others are denied. Implies "
                       "--permissions-password");
    AddGeneratorOptions(*secure, options->generator);
    AddSwitch(*secure, "--overwrite", "--no-overwrite", options->overwrite,
              "Replace existing files in the output folder instead of numbering new ones");
    AddSwitch(*secure, "--append", "--no-append", options->append,
              "Add to an existing password file instead of replacing it");
    secure->add_flag("--linearize", options->linearize, "Save the copies linearized");
    AddSwitch(*secure, "--aes256", "--aes128", options->aes256,
              "Encrypt with AES-256 (PDF 2.0 security; passwords count up to 127 bytes) instead "
              "of AES-128 (PDF 1.6 security, the default; only the first 32 bytes of a password "
              "count). AES-128 copies open in every current PDF reader; AES-256 copies need a "
              "reader with PDF 2.0 security, such as those built on poppler or on "
              "MuPDF (both checked in our tests), and older readers refuse them");
    secure->add_flag("-q,--quiet", options->quiet, "Print neither progress nor the summary");
    secure->callback([&context, options] {
        context.run = [&context, options] { return RunSecure(context, *options); };
    });
}
