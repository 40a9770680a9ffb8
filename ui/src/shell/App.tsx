import { useEffect, useState } from "react";

export function App() {
  const [frameless, setFrameless] = useState(false);
  useEffect(() => {
    void import("../window/windowControls").then((m) => setFrameless(m.isFrameless()));
  }, []);
  return <div className={frameless ? "shell win-frameless" : "shell"} />;
}
