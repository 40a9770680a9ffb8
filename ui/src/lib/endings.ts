// How a turn ended and how a call came back, in the interface's words. Unknown values are shown as the source
// wrote them, so nothing is hidden.

interface Ending {
  label: string;
  /** The turn stopped short of its natural end: worth a second look. */
  notable: boolean;
}

const END_REASONS: Record<string, Ending> = {
  end_turn: { label: "正常结束", notable: false },
  stop_sequence: { label: "遇到停止序列", notable: false },
  max_turn_requests: { label: "达到单轮请求次数上限", notable: true },
  max_tokens: { label: "达到输出长度上限", notable: true },
  cancelled: { label: "已取消", notable: true },
  canceled: { label: "已取消", notable: true },
  refusal: { label: "模型拒绝继续", notable: true },
  user_interrupted: { label: "被用户中断", notable: true },
};

export function endReason(reason: string | null): Ending & { raw: string | null } {
  if (reason === null) return { label: "没有结束原因", notable: false, raw: null };
  const known = END_REASONS[reason];
  return known ? { ...known, raw: reason } : { label: `其他（${reason}）`, notable: false, raw: reason };
}

const STATUSES: Record<string, string> = {
  completed: "完成",
  success: "完成",
  failed: "失败",
  error: "出错",
  cancelled: "已取消",
  canceled: "已取消",
  rejected: "被拒绝",
  timeout: "超时",
};

export function callStatus(status: string): string {
  return STATUSES[status] ?? status;
}
