// An active filter shown as a chip; clicking it takes the filter away.
export function FilterChip({ label, onClear }: { label: string; onClear: () => void }) {
  return (
    <button type="button" className="filter-chip" aria-label={`去掉筛选：${label}`} title="去掉这个筛选" onClick={onClear}>
      {label}
      <span className="filter-chip-x" aria-hidden="true">
        ×
      </span>
    </button>
  );
}
