// Runs the engine as a separate process, as a GUI does: from a private
// temporary directory holding a copy of the program (and the book, unless
// a test asks for another), talking over pipes.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// The engine's answer to "protover 2": its features, done=1 last.
constexpr const char* PROTOVER_REPLY =
    "feature ping=1 setboard=1 analyze=1 sigint=0 sigterm=0 myname=\"Vintrel\" "
    "option=\"MultiPV -spin 1 1 64\" option=\"Search -combo classic /// modern\" time=1 colors=1 "
    "memory=1 smp=1 variants=\"normal,fischerandom\" done=1";

// Both builds of the engine; "engine" needs a processor with x86-64-v3.
std::vector<std::string> EngineBinaries();
bool CpuHasX86_64_v3();
// The name of a program as a test parameter: its file name, with characters
// a test name may not hold as '_' ("engine-compat" -> "engine_compat"), so
// that test names do not carry the build's path.
std::string ProgramTestName(const std::string& path);

// A fresh directory under /tmp, removed by the destructor.
struct TempDir {
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string path;
    std::string File(const std::string& name) const { return path + "/" + name; }
};

std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);

struct EngineProcess {
    // Copies binary into dir unless it is there already (and the shipped
    // book unless withBook is false), then starts it there by its full path.
    EngineProcess(const std::string& binary, const std::string& dir, bool withBook = true);
    ~EngineProcess();
    EngineProcess(const EngineProcess&) = delete;
    EngineProcess& operator=(const EngineProcess&) = delete;

    void Send(const std::string& line);  // a newline is added
    void SendRaw(const std::string& bytes);
    void CloseInput();
    // Next line of standard output, waiting at most timeoutMs; false on
    // time-out or end of output.
    bool ReadLine(std::string& line, int timeoutMs = 10000);
    // Reads standard output until a line starts with prefix; returns that
    // line, or "" on time-out. Lines read on the way are kept in skipped.
    std::string WaitFor(const std::string& prefix, int timeoutMs = 10000,
                        std::vector<std::string>* skipped = nullptr);
    // Closes input and waits for the exit; collects what remains of both
    // streams. Returns the exit status, or -1 if the process was killed by a
    // signal or did not end within timeoutMs (it is then killed).
    int Finish(int timeoutMs = 20000);
    void Signal(int sig);
    bool Alive();

    std::vector<std::string> outLines;  // every stdout line read so far
    std::string err;                    // everything read from stderr
    std::string programPath;
    pid_t pid = -1;

private:
    bool Pump(int timeoutMs);
    int inFd = -1, outFd = -1, errFd = -1;
    std::string outBuffer;
    size_t nextLine = 0;
    bool outClosed = false, errClosed = false;
    int exitStatus = -2;
    bool reaped = false;
    int reapedStatus = 0;
};

// Feeds the whole transcript, closes input and waits for the end.
struct Transcript {
    int status;
    std::vector<std::string> out;
    std::string err;
};
Transcript RunEngine(const std::string& binary, const std::vector<std::string>& input,
                     const std::string& dir = "");

// Runs a shell command (its standard error discarded); returns the exit
// status and what it printed on standard output.
int RunCommand(const std::string& command, std::string& out);
