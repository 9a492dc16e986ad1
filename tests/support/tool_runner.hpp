// Runs the real board-tool as an operator does from a shell.
#pragma once
#include <string>
#include <vector>

struct tool_result {
    int status = -1;  // exit status; -1 when it did not exit normally
    std::string out;  // standard output
    std::string err;  // standard error
};

// board-tool with `args` (the command and its operands).
tool_result run_tool(const std::vector<std::string>& args);

// Starts board-tool without waiting; its output goes to `out_path`. Returns
// the process id, for wait_tool.
int spawn_tool(const std::vector<std::string>& args, const std::string& out_path);
// Waits for a started board-tool; its exit status, -1 when it did not exit.
int wait_tool(int pid);
// Waits up to `ms` milliseconds for a started board-tool: true, with its
// exit status, when it ended by then.
bool wait_tool_for(int pid, int ms, int& status);
