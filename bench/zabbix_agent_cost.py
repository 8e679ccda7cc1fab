"""What the Zabbix template costs a host's agent: CPU (the agent's own and
its commands', from /proc) and zmxcheck processes for one minute's polls
at the template's defaults, the template of one source tree against
another's, measured side by side (alternate rounds on the same machine).

  python3 bench/zabbix_agent_cost.py OLD_TREE NEW_TREE [ROUNDS]

Each tree needs build/native (zmxcheck, libzmxmonap.so) and its engines/.
A tree whose agent file has zmx.batch.fast polls that key once a minute and
zmx.batch.discovery once an hour; an older one polls every item of its
template (zmx.value, zmx.cim) once a minute, its prototypes expanded for what
its discovery keys find on this host, and each discovery once an hour.
Needs zabbix_agentd and zabbix_get, run as root (AllowRoot=1)."""
import json
import os
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

import yaml

# The engine cases' own free_port: below the ephemeral range, which the agent refuses.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from engines import free_port  # noqa: E402


class Agent:
    def __init__(self, tree, folder):
        self.tree = tree
        os.makedirs(folder)
        program = os.path.join(folder, "zmxcheck")
        for name in ("zmxcheck", "libzmxmonap.so", "libZMXUCD32.so"):
            shutil.copy2(os.path.join(tree, "build", "native", "bin", name), folder)
        text = open(os.path.join(tree, "engines", "zabbix", "zmxcheck-linux.conf")).read()
        text = text.replace("/opt/zmxmondm/zmxcheck", program)
        text = text.replace("/opt/zmxmondm/engines/", os.path.join(tree, "engines") + "/")
        self.batch = "zmx.batch.fast" in text
        open(os.path.join(folder, "zmxcheck.conf"), "w").write(text)
        self.port = free_port()
        conf = os.path.join(folder, "agent.conf")
        open(conf, "w").write("\n".join([
            "LogType=file", "LogFile=%s/agent.log" % folder, "PidFile=%s/agent.pid" % folder,
            "Server=127.0.0.1", "ServerActive=", "ListenIP=127.0.0.1", "ListenPort=%d" % self.port,
            "Hostname=bench", "AllowRoot=1", "StartAgents=3", "Timeout=4",
            "Include=%s/zmxcheck.conf" % folder, ""]))
        self.process = subprocess.Popen(["zabbix_agentd", "-f", "-c", conf], start_new_session=True,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):
            with socket.socket() as s:
                if s.connect_ex(("127.0.0.1", self.port)) == 0:
                    break
            time.sleep(0.1)
        self.minute, self.hour = self.polls()

    def get(self, key):
        r = subprocess.run(["zabbix_get", "-s", "127.0.0.1", "-p", str(self.port), "-k", key],
                           stdout=subprocess.PIPE, timeout=30)
        return r.stdout.decode()

    def polls(self):
        """The keys polled each minute and each hour at the defaults."""
        if self.batch:
            return ["zmx.batch.fast"], ["zmx.batch.discovery"]
        template = yaml.safe_load(open(os.path.join(self.tree, "engines", "zabbix", "zmxmondm_template.yaml")))
        t = template["zabbix_export"]["templates"][0]
        minute = [i["key"] for i in t["items"]]
        hour = []
        for rule in t["discovery_rules"]:
            hour.append(rule["key"])
            for node in json.loads(self.get(rule["key"])):
                for p in rule["item_prototypes"]:
                    key = p["key"]
                    for macro, value in node.items():
                        key = key.replace(macro, value)
                    minute.append(key)
        return minute, hour

    def cpu(self):
        """CPU seconds of the agent's processes and of the commands they reaped."""
        total = 0
        tick = os.sysconf("SC_CLK_TCK")
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                stat = open("/proc/%s/stat" % pid).read()
            except OSError:
                continue
            fields = stat[stat.rfind(")") + 2:].split()
            if int(fields[2]) == self.process.pid:  # the agent's process group
                total += sum(int(f) for f in fields[11:15]) / tick
        return total

    def round(self, keys):
        """CPU and listener seconds of polling keys once: the keys are polled
        often enough (40 polls at least) for the clock ticks of /proc to
        resolve them, and the figures divided."""
        times = max(1, 40 // len(keys))
        before = self.cpu()
        busy = 0
        for _ in range(times):
            for key in keys:
                t = time.monotonic()
                self.get(key)
                busy += time.monotonic() - t
        return (self.cpu() - before) / times, busy / times

    def stop(self):
        os.killpg(self.process.pid, signal.SIGTERM)
        self.process.wait(30)


def main():
    old, new, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3]) if len(sys.argv) > 3 else 5
    folder = tempfile.mkdtemp()
    agents = {"before": Agent(old, folder + "/before"), "after": Agent(new, folder + "/after")}
    try:
        figures = {name: {"minute": [], "hour": []} for name in agents}
        for _ in range(rounds):
            for name, agent in agents.items():
                figures[name]["minute"].append(agent.round(agent.minute))
                figures[name]["hour"].append(agent.round(agent.hour))
        for name, agent in agents.items():
            cpu_minute = statistics.median(c for c, _ in figures[name]["minute"])
            busy_minute = statistics.median(b for _, b in figures[name]["minute"])
            cpu_hour = statistics.median(c for c, _ in figures[name]["hour"])
            per_hour = 60 * cpu_minute + cpu_hour
            print("%-6s zmxcheck processes a minute %3d (+%d an hour); agent CPU %.1f ms a minute's polls, "
                  "%.2f s an hour; a listener busy %.2f s a minute" % (
                      name, len(agent.minute), len(agent.hour), 1000 * cpu_minute, per_hour, busy_minute))
    finally:
        for agent in agents.values():
            agent.stop()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
