// The stand-in page: calls commands over the bridge and prints events as they arrive.
(function () {
  const fromHash = new URLSearchParams(location.hash.slice(1)).get("token");
  const token = window.__RUNTALLY_TOKEN__ || fromHash || "";
  const result = document.getElementById("result");
  const events = document.getElementById("events");

  async function invoke(name, args) {
    const response = await fetch("/ipc/" + encodeURIComponent(name), {
      method: "POST",
      headers: { "Content-Type": "application/json", "X-Runtally-Token": token },
      body: JSON.stringify(args),
    });
    const body = await response.json();
    if (!response.ok) throw new Error(body.error);
    return body;
  }

  document.getElementById("call").addEventListener("submit", async (event) => {
    event.preventDefault();
    result.className = "";
    result.textContent = "…";
    try {
      const args = JSON.parse(document.getElementById("args").value || "{}");
      const value = await invoke(document.getElementById("command").value, args);
      result.textContent = JSON.stringify(value, null, 2);
    } catch (error) {
      result.className = "error";
      result.textContent = String(error.message || error);
    }
  });

  const source = new EventSource("/ipc/events?token=" + encodeURIComponent(token));
  source.onmessage = (message) => {
    const { event, payload } = JSON.parse(message.data);
    events.textContent = event + " " + JSON.stringify(payload) + "\n" + events.textContent;
  };

  invoke("app_version", {}).then((version) => { document.title = "RunTally " + version; }, () => {});
})();
