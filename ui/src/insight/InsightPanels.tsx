// The overview's insight panels: diagnosis cards, advice, the optimisation prompt and model advice.
import { useEffect, useMemo, useState } from "react";
import type { Overview } from "../bridge/results";
import { copyText } from "../lib/clipboard";
import { errorMessage } from "../lib/errors";
import { turnsAddress, type TurnsLink } from "../lib/turnQuery";
import { adviceItems, agentRules, diagnose, modelAdvice, optimisationPrompt, TONE_LABELS, type Diagnosis } from "./rules";
import "./insight.css";

const COPIED_MS = 1600;

/** True for a moment after `mark` is called with a key, so a button can show that it copied. */
function useCopied(): [string | null, (key: string) => void] {
  const [copied, setCopied] = useState<string | null>(null);
  useEffect(() => {
    if (copied === null) return;
    const t = setTimeout(() => setCopied(null), COPIED_MS);
    return () => clearTimeout(t);
  }, [copied]);
  return [copied, setCopied];
}

function DiagnosisCard({ d, scope }: { d: Diagnosis; scope: TurnsLink }) {
  const tone = TONE_LABELS[d.tone];
  return (
    <div className="card diag-card">
      <div className="diag-top">
        <span className="diag-kicker">{d.kicker}</span>
        <span className={`diag diag-${d.tone}`} title={tone.tip}>
          {tone.label}
        </span>
      </div>
      <div className="diag-headline">{d.headline}</div>
      <div className="diag-body">
        {d.body}
        {d.turns && (
          <>
            {" "}
            <a className="diag-link" href={turnsAddress({ ...scope, ...d.turns })}>
              查看相关轮次
            </a>
          </>
        )}
      </div>
      <div className="mini-stats">
        {d.stats.map((s) => (
          <div key={s.label}>
            <span>{s.label}</span>
            <b>{s.value}</b>
          </div>
        ))}
      </div>
    </div>
  );
}

/** `scope` is the overview's filter as a link carries it, so a card's turns are the ones its figures count. */
export function InsightPanels({ overview, scope = {} }: { overview: Overview; scope?: TurnsLink }) {
  const diagnoses = useMemo(() => diagnose(overview), [overview]);
  const advice = useMemo(() => adviceItems(diagnoses), [diagnoses]);
  const rules = useMemo(() => agentRules(diagnoses), [diagnoses]);
  const generated = useMemo(() => optimisationPrompt(overview, diagnoses), [overview, diagnoses]);
  const models = useMemo(() => modelAdvice(overview), [overview]);
  // The user's edits stay until the figures behind the prompt change.
  const [edited, setEdited] = useState<{ base: string; text: string } | null>(null);
  const prompt = edited?.base === generated ? edited.text : generated;
  const [drawerOpen, setDrawerOpen] = useState(false);
  const [copied, markCopied] = useCopied();
  const [copyError, setCopyError] = useState<string | null>(null);

  const copy = (key: string, text: string) =>
    copyText(text).then(
      () => {
        setCopyError(null);
        markCopied(key);
      },
      (e: unknown) => setCopyError(errorMessage(e)),
    );

  return (
    <>
      <section className="block">
        <h2>诊断</h2>
        <div className="diag-grid">
          {diagnoses.map((d) => (
            <DiagnosisCard key={d.id} d={d} scope={scope} />
          ))}
        </div>
      </section>

      {advice.length > 0 && (
        <section className="block">
          <h2>
            建议 <span className="thin">你可以做的调整</span>
          </h2>
          <div className="advice-box">
            <ul className="advice-list">
              {advice.map((a) => (
                <li key={a}>{a}</li>
              ))}
            </ul>
          </div>
        </section>
      )}

      <section className="block">
        <div className="card optimize-hero">
          <div className="optimize-top">
            <div>
              <div className="optimize-kicker">一键优化</div>
              <div className="optimize-headline">让智能体照这几条改进工作方式</div>
            </div>
            <button type="button" className="optimize-cta" onClick={() => setDrawerOpen((o) => !o)} aria-expanded={drawerOpen}>
              {drawerOpen ? "收起提示词" : "生成优化提示词"}
            </button>
          </div>
          <div className="advice-grid">
            {rules.map((r, i) => (
              <div className="advice-item" key={r}>
                <span className="advice-num">{String(i + 1).padStart(2, "0")}</span>
                <span>{r}</span>
              </div>
            ))}
          </div>
          {drawerOpen && (
            <div className="prompt-drawer">
              <div className="prompt-drawer-bar">
                <span className="prompt-guide">
                  可以先<em>修改</em>，再<em>复制</em>到智能体的对话或项目说明里。
                </span>
                <span className="prompt-actions">
                  <button
                    type="button"
                    className={copied === "prompt" ? "copy-btn copied" : "copy-btn"}
                    onClick={() => void copy("prompt", prompt)}
                  >
                    {copied === "prompt" ? "已复制" : "复制提示词"}
                  </button>
                </span>
              </div>
              <textarea
                className="prompt-textarea"
                aria-label="优化提示词"
                value={prompt}
                onChange={(e) => setEdited({ base: generated, text: e.target.value })}
              />
            </div>
          )}
          {models.chips.length > 0 && (
            <div className="model-advice-panel">
              <div className="model-advice-head">
                模型建议 <span className="model-advice-badge">按每步耗时</span>
              </div>
              {models.thinkingTip && <div className="thinking-tip">{models.thinkingTip}</div>}
              <div className="model-rec-row">
                <div className="model-rec-label">常用的模型按每步耗时排列（点一下复制模型名）</div>
                <div className="model-rec-chips">
                  {models.chips.map((c) => (
                    <button
                      type="button"
                      key={c.model}
                      className={copied === `model:${c.model}` ? "model-rec-chip copied" : "model-rec-chip"}
                      onClick={() => void copy(`model:${c.model}`, c.model)}
                    >
                      {c.model}
                      {c.tag && <span className="model-rec-tag">{c.tag}</span>}
                      <span className="model-rec-meta">{c.meta}</span>
                      {copied === `model:${c.model}` && <span className="model-rec-ok">已复制</span>}
                    </button>
                  ))}
                </div>
              </div>
            </div>
          )}
          {copyError && <div className="error">{copyError}</div>}
        </div>
      </section>
    </>
  );
}
