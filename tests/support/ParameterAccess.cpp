/*
 * Reads and writes parameters in plain units. setPlain normalises through the parameter's own
 * range and notifies the host, plainValue reads the raw atomic, and both throw runtime_error
 * naming any unknown id.
 */
#include "support/ParameterAccess.h"

#include <stdexcept>
#include <string>

namespace tv16::test
{

void setPlain (TV16Processor& processor, const char* id, float value)
{
    auto* p = processor.parameters.getParameter (id);
    if (p == nullptr)
        throw std::runtime_error (std::string ("no parameter ") + id);
    p->setValueNotifyingHost (p->convertTo0to1 (value));
}

float plainValue (const TV16Processor& processor, const char* id)
{
    auto* raw = processor.parameters.getRawParameterValue (id);
    if (raw == nullptr)
        throw std::runtime_error (std::string ("no parameter ") + id);
    return raw->load();
}

} // namespace tv16::test
