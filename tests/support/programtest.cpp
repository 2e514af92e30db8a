/*
 * Runs the program in the fixture's working folder, with its data folder's root as ProgramData.
 */
#include "support/programtest.h"

namespace zendel::testsupport {

ProgramRun ProgramTest::run(const std::vector<std::string>& arguments)
{
    return runProgram(toArguments(arguments), m_work.path(),
                      environmentWithProgramData(m_data.root()));
}

} // namespace zendel::testsupport
