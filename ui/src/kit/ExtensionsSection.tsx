// The extensions a turn or task used: MCP servers and skills as badges, then their tools in a table.
import { EXTENSION_THRESHOLDS, extensionBadges, type ExtensionUse } from "../lib/extensions";
import { formatCount, formatDuration } from "../lib/format";

export function ExtensionsSection({ uses }: { uses: ExtensionUse[] }) {
  return (
    <section className="block mcp-skill-section">
      <h2>
        扩展 <span className="thin">MCP 工具与技能；平均每次超过 {formatDuration(EXTENSION_THRESHOLDS.slowCallMs)} 标为偏慢</span>
      </h2>
      {uses.length === 0 ? (
        <div className="muted ext-none">没有调用 MCP 工具或技能。</div>
      ) : (
        <>
          <div className="used-ext-bar">
            {extensionBadges(uses).map((e) => (
              <span key={`${e.kind}:${e.name}`} className={`ext-badge ext-${e.kind}`}>
                {e.kind === "mcp" ? "MCP" : "技能"} · {e.name}
              </span>
            ))}
          </div>
          <div className="table-wrap ext-table">
            <table>
              <thead>
                <tr>
                  <th>扩展</th>
                  <th>类型</th>
                  <th className="num">调用</th>
                  <th className="num">失败</th>
                  <th className="num">耗时</th>
                  <th className="num">平均每次</th>
                </tr>
              </thead>
              <tbody>
                {uses.map((u) => (
                  <tr key={u.toolName}>
                    <td className="ext-name-cell" title={u.toolName}>
                      {u.tool ? `${u.name} / ${u.tool}` : u.name}
                    </td>
                    <td>{u.kind === "mcp" ? "MCP" : "技能"}</td>
                    <td className="num">{formatCount(u.calls)}</td>
                    <td className={u.failures ? "num fail" : "num"}>{formatCount(u.failures)}</td>
                    <td className="num">{formatDuration(u.ms)}</td>
                    <td className="num">
                      {u.slow ? <span className="slow-warn">{formatDuration(u.avgMs)}</span> : formatDuration(u.avgMs)}
                    </td>
                  </tr>
                ))}
              </tbody>
            </table>
          </div>
        </>
      )}
    </section>
  );
}
