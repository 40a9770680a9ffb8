// A search box for the lists: it keeps its own text while typing, the list follows the submitted words, and words
// set from outside (Back, a pasted address) replace the text being typed.
import { useState, type FormEvent, type ReactNode } from "react";
import { SearchIcon } from "./icons";

export function SearchForm({
  query,
  onSearch,
  label,
  placeholder,
  found,
}: {
  query: string;
  onSearch: (query: string) => void;
  label: string;
  placeholder: string;
  /** What the search found, shown beside it. */
  found?: ReactNode;
}) {
  const [draft, setDraft] = useState(query);
  const [shownQuery, setShownQuery] = useState(query);
  if (shownQuery !== query) {
    setShownQuery(query);
    setDraft(query);
  }
  const submit = (e: FormEvent) => {
    e.preventDefault();
    onSearch(draft.trim());
  };
  const clear = () => {
    setDraft("");
    onSearch("");
  };
  return (
    <form className="task-search-form" role="search" onSubmit={submit}>
      <div className="task-search-box">
        <SearchIcon />
        <input
          className="text-field task-search-input"
          type="text"
          value={draft}
          placeholder={placeholder}
          aria-label={label}
          onChange={(e) => setDraft(e.target.value)}
        />
        {draft !== "" && (
          <button type="button" className="search-clear" aria-label="清除搜索" onClick={clear}>
            ×
          </button>
        )}
      </div>
      <button type="submit" className="search-submit-btn">
        搜索
      </button>
      {found}
    </form>
  );
}
