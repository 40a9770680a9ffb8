import { Empty, PageHeader } from "../kit/kit";

/** The frame of a view whose content is still to come. */
export function PlaceholderView({ title, note }: { title: string; note: string }) {
  return (
    <>
      <PageHeader title={title} note={note} />
      <Empty>这个视图正在建设中。</Empty>
    </>
  );
}
