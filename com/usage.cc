#include "com/usage.h"

#include <string>

#include "text/str.h"

const char* usageText() {
  static std::string text;
  if (!text.empty()) return text.c_str();
  Str cpu("TALVIK");
  Str utilization("2872344980");
  cpu.utf8ToCompUnicode();
  utilization.utf8ToCompUnicode();
  text = "\n" ZMX_BANNER
         "\n"
         "\n"
         "Example Usage:\n"
         "\n"
         "  To display this help information\n"
         "     zmxmondm.exe -help\n"
         "\n"
         "  To retrieve the Processor Utilization using the CPU Monitors\n"
         "     zmxmondm.exe -ASCII -data -path \"TALVIK\" \"2872344980\"\n";
  text += "     zmxmondm.exe -CompUnicode -data -path \"";
  text += cpu.text();
  text += "\" \"";
  text += utilization.text();
  text += "\"\n";
  text +=
      "     zmxmondm.exe -UTF8 -data -path \"TALVIK\" \"2872344980\"\n"
      "\n"
      "  To retrieve the Processor 0 Interrupts/Sec using the NT Performance Monitors\n"
      "     zmxmondm.exe -ASCII -data -path \"BRESKOTA\" \"Processor\" \"0\" \"Interrupts/sec\"\n"
      "\n"
      "  To retrieve the Processor 0 Utilization using the CIM Monitors\n"
      "     zmxmondm.exe -ASCII -data -path \"DUNMORL\" \"ROOT\\CIMV2\" \"CIM_ManagedSystemElement\" "
      "\"CIM_LogicalElement\" \"CIM_LogicalDevice\" \"CIM_Processor\" \"Win32_Processor\" "
      "\"Win32_Processor.DeviceID=\"\"CPU0\"\"\" \"LoadPercentage\"\n"
      "     or by\n"
      "     zmxmondm.exe -ASCII -data -path \"DUNMORL\" \"ROOT\\CIMV2\" "
      "\"Win32_Processor.DeviceID=\"\"CPU0\"\"\" \"LoadPercentage\"\n"
      "\n"
      "  To list the root monitor extension paths\n"
      "     zmxmondm.exe -ASCII -list -path \n"
      "\n"
      "  To list the nodes available under the CPU Monitors branch\n"
      "     zmxmondm.exe -ASCII -list -path \"TALVIK\" \n"
      "\n"
      "  To list the nodes available under the Process branch of the NT Performance Monitors\n"
      "     zmxmondm.exe -ASCII -list -path \"BRESKOTA\" \"Process\" \n"
      "\n";
  return text.c_str();
}
