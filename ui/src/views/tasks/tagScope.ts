export type TagScope = "turn" | "task";
