// Written from the native side's answers by tests/app/metrics_commands_test.cpp; do not edit.
// The interface's result types must describe each: the type check fails where they do not.
import type { CommandResult } from "./commands";

// tasks {"filter":{},"limit":10}
export const sample1 = [
  {
    "session_rowid": 2,
    "session_id": "b",
    "session_kind": "main",
    "group_name": "G",
    "started_ms": 6000,
    "last_active_ms": 6500,
    "turn_count": 1,
    "active_ms": 500,
    "model_ms": 100,
    "tool_ms": 400,
    "interaction_ms": 0,
    "other_ms": 0,
    "step_count": 2,
    "tool_call_count": 2,
    "tool_fail_count": 1,
    "model_error_count": 0,
    "input_tokens": null,
    "cached_tokens": null,
    "output_tokens": null,
    "reasoning_tokens": null,
    "cost": 0.25,
    "cost_unit": null,
    "top_tool": "Bash",
    "top_tool_ms": 400.0
  },
  {
    "session_rowid": 1,
    "session_id": "a",
    "session_kind": "main",
    "title": "Alpha",
    "benchmark_label": "bench-x",
    "started_ms": 1000,
    "last_active_ms": 5000,
    "turn_count": 2,
    "active_ms": 2000,
    "model_ms": 1600,
    "tool_ms": 300,
    "interaction_ms": 100,
    "other_ms": 100,
    "step_count": 3,
    "tool_call_count": 1,
    "tool_fail_count": 0,
    "model_error_count": 0,
    "input_tokens": 100.0,
    "cached_tokens": 5.0,
    "output_tokens": 20.0,
    "reasoning_tokens": null,
    "cost": 0.5,
    "cost_unit": "credit",
    "dominant_model": "glm-5",
    "top_tool": "Read",
    "top_tool_ms": 300.0,
    "context": {
      "total_tokens": 4000.0,
      "system_prompt_tokens": 1000.0,
      "conversation_tokens": null,
      "tools_tokens": null,
      "mcp_tokens": null,
      "skills_tokens": null
    }
  }
] satisfies CommandResult<"tasks">;

// tasks {"filter":{"kinds":["main","subagent"]},"limit":1}
export const sample2 = [
  {
    "session_rowid": 2,
    "session_id": "b",
    "session_kind": "main",
    "group_name": "G",
    "started_ms": 6000,
    "last_active_ms": 6500,
    "turn_count": 1,
    "active_ms": 500,
    "model_ms": 100,
    "tool_ms": 400,
    "interaction_ms": 0,
    "other_ms": 0,
    "step_count": 2,
    "tool_call_count": 2,
    "tool_fail_count": 1,
    "model_error_count": 0,
    "input_tokens": null,
    "cached_tokens": null,
    "output_tokens": null,
    "reasoning_tokens": null,
    "cost": 0.25,
    "cost_unit": null,
    "top_tool": "Bash",
    "top_tool_ms": 400.0
  }
] satisfies CommandResult<"tasks">;

// task {"sessionRowid":1}
export const sample3 = {
  "session_rowid": 1,
  "session_id": "a",
  "session_kind": "main",
  "title": "Alpha",
  "benchmark_label": "bench-x",
  "started_ms": 1000,
  "last_active_ms": 5000,
  "turn_count": 2,
  "active_ms": 2000,
  "model_ms": 1600,
  "tool_ms": 300,
  "interaction_ms": 100,
  "other_ms": 100,
  "step_count": 3,
  "tool_call_count": 1,
  "tool_fail_count": 0,
  "model_error_count": 0,
  "input_tokens": 100.0,
  "cached_tokens": 5.0,
  "output_tokens": 20.0,
  "reasoning_tokens": null,
  "cost": 0.5,
  "cost_unit": "credit",
  "dominant_model": "glm-5",
  "top_tool": "Read",
  "top_tool_ms": 300.0,
  "context": {
    "total_tokens": 4000.0,
    "system_prompt_tokens": 1000.0,
    "conversation_tokens": null,
    "tools_tokens": null,
    "mcp_tokens": null,
    "skills_tokens": null
  },
  "tool_stats": {
    "Read": {
      "calls": 1,
      "failures": 0,
      "ms": 300.0
    }
  },
  "model_stats": {
    "glm-5": {
      "steps": 2,
      "ms": 1600.0,
      "input_tokens": 100.0,
      "output_tokens": 20.0,
      "cost": 0.5
    }
  },
  "turns": [
    {
      "id": 1,
      "session_rowid": 1,
      "session_id": "a",
      "session_kind": "main",
      "session_title": "Alpha",
      "agent": "workbuddy",
      "workspace_hash": "ws1",
      "source_mtime_ms": 9000,
      "turn": {
        "ordinal": 0,
        "started_ms": 1000,
        "ended_ms": 2000,
        "marker_ms": 2000,
        "end_reason": "done",
        "model_ms": 600,
        "tool_ms": 300,
        "interaction_ms": 100,
        "other_ms": 100,
        "step_count": 2,
        "steps_with_usage": 1,
        "tool_call_count": 1,
        "tool_fail_count": 0,
        "model_error_count": 0,
        "usage": {
          "input_tokens": 100.0,
          "output_tokens": 20.0,
          "cached_tokens": null,
          "reasoning_tokens": null,
          "cost": 0.5,
          "cost_unit": "credit"
        },
        "context": {
          "total_tokens": 4000.0,
          "system_prompt_tokens": 1000.0,
          "conversation_tokens": null,
          "tools_tokens": null,
          "mcp_tokens": null,
          "skills_tokens": null
        },
        "tool_stats": {
          "Read": {
            "calls": 1,
            "failures": 0,
            "ms": 300.0
          }
        },
        "model_stats": {
          "glm-5": {
            "steps": 1,
            "ms": 600.0,
            "input_tokens": 100.0,
            "output_tokens": 20.0,
            "cost": 0.5
          }
        },
        "steps": [],
        "reported_ms": 1000,
        "duration_source": "reported",
        "split": "inferred"
      }
    },
    {
      "id": 3,
      "session_rowid": 1,
      "session_id": "a",
      "session_kind": "main",
      "session_title": "Alpha",
      "benchmark_label": "bench-x",
      "agent": "workbuddy",
      "workspace_hash": "ws1",
      "source_mtime_ms": 9000,
      "turn": {
        "ordinal": 2,
        "started_ms": 4000,
        "ended_ms": 5000,
        "marker_ms": null,
        "end_reason": "done",
        "model_ms": 1000,
        "tool_ms": 0,
        "interaction_ms": 0,
        "other_ms": 0,
        "step_count": 1,
        "steps_with_usage": 0,
        "tool_call_count": 0,
        "tool_fail_count": 0,
        "model_error_count": 0,
        "usage": {
          "input_tokens": null,
          "output_tokens": null,
          "cached_tokens": 5.0,
          "reasoning_tokens": null,
          "cost": null,
          "cost_unit": null
        },
        "tool_stats": {},
        "model_stats": {
          "glm-5": {
            "steps": 1,
            "ms": 1000.0,
            "input_tokens": 0.0,
            "output_tokens": 0.0,
            "cost": 0.0
          }
        },
        "steps": [],
        "duration_source": "estimated",
        "split": "inferred"
      }
    }
  ]
} satisfies CommandResult<"task">;

// task {"sessionRowid":99}
export const sample4 = null satisfies CommandResult<"task">;

// subagents {"sessionRowid":3}
export const sample5 = {
  "parent": {
    "session_rowid": 2,
    "session_id": "b",
    "started_ms": 6000,
    "ended_ms": 6500,
    "turn_count": 1,
    "active_ms": 500,
    "turn_id": 4,
    "turn_ordinal": 0,
    "step_seq": null
  },
  "subagents": []
} satisfies CommandResult<"subagents">;

// subagents {"sessionRowid":2}
export const sample6 = {
  "parent": null,
  "subagents": [
    {
      "session_rowid": 3,
      "session_id": "c",
      "started_ms": 6100,
      "ended_ms": 6300,
      "turn_count": 1,
      "active_ms": 200,
      "turn_id": 4,
      "turn_ordinal": 0,
      "step_seq": null
    }
  ]
} satisfies CommandResult<"subagents">;

// subagents {"sessionRowid":1}
export const sample7 = {
  "parent": null,
  "subagents": []
} satisfies CommandResult<"subagents">;

// subagents {"sessionRowid":99}
export const sample8 = null satisfies CommandResult<"subagents">;

// turns {"filter":{"kinds":["main","subagent"]},"limit":10}
export const sample9 = [
  {
    "id": 5,
    "session_rowid": 3,
    "session_id": "c",
    "session_kind": "subagent",
    "agent": "workbuddy",
    "workspace_hash": null,
    "source_mtime_ms": 8500,
    "turn": {
      "ordinal": 0,
      "started_ms": 6100,
      "ended_ms": 6300,
      "marker_ms": null,
      "end_reason": "error",
      "model_ms": 200,
      "tool_ms": 0,
      "interaction_ms": 0,
      "other_ms": 0,
      "step_count": 1,
      "steps_with_usage": 0,
      "tool_call_count": 0,
      "tool_fail_count": 0,
      "model_error_count": 1,
      "usage": {
        "input_tokens": null,
        "output_tokens": null,
        "cached_tokens": null,
        "reasoning_tokens": null,
        "cost": null,
        "cost_unit": null
      },
      "tool_stats": {},
      "model_stats": {},
      "steps": [],
      "duration_source": "inferred",
      "split": "inferred"
    }
  },
  {
    "id": 4,
    "session_rowid": 2,
    "session_id": "b",
    "session_kind": "main",
    "session_group": "G",
    "agent": "workbuddy",
    "workspace_hash": null,
    "source_mtime_ms": 8000,
    "turn": {
      "ordinal": 0,
      "started_ms": 6000,
      "ended_ms": 6500,
      "marker_ms": null,
      "model_ms": 100,
      "tool_ms": 400,
      "interaction_ms": 0,
      "other_ms": 0,
      "step_count": 2,
      "steps_with_usage": 0,
      "tool_call_count": 2,
      "tool_fail_count": 1,
      "model_error_count": 0,
      "usage": {
        "input_tokens": null,
        "output_tokens": null,
        "cached_tokens": null,
        "reasoning_tokens": null,
        "cost": 0.25,
        "cost_unit": null
      },
      "tool_stats": {
        "Bash": {
          "calls": 2,
          "failures": 1,
          "ms": 400.0
        }
      },
      "model_stats": {},
      "steps": [],
      "duration_source": "reported",
      "split": "missing"
    }
  },
  {
    "id": 3,
    "session_rowid": 1,
    "session_id": "a",
    "session_kind": "main",
    "session_title": "Alpha",
    "benchmark_label": "bench-x",
    "agent": "workbuddy",
    "workspace_hash": "ws1",
    "source_mtime_ms": 9000,
    "turn": {
      "ordinal": 2,
      "started_ms": 4000,
      "ended_ms": 5000,
      "marker_ms": null,
      "end_reason": "done",
      "model_ms": 1000,
      "tool_ms": 0,
      "interaction_ms": 0,
      "other_ms": 0,
      "step_count": 1,
      "steps_with_usage": 0,
      "tool_call_count": 0,
      "tool_fail_count": 0,
      "model_error_count": 0,
      "usage": {
        "input_tokens": null,
        "output_tokens": null,
        "cached_tokens": 5.0,
        "reasoning_tokens": null,
        "cost": null,
        "cost_unit": null
      },
      "tool_stats": {},
      "model_stats": {
        "glm-5": {
          "steps": 1,
          "ms": 1000.0,
          "input_tokens": 0.0,
          "output_tokens": 0.0,
          "cost": 0.0
        }
      },
      "steps": [],
      "duration_source": "estimated",
      "split": "inferred"
    }
  },
  {
    "id": 1,
    "session_rowid": 1,
    "session_id": "a",
    "session_kind": "main",
    "session_title": "Alpha",
    "agent": "workbuddy",
    "workspace_hash": "ws1",
    "source_mtime_ms": 9000,
    "turn": {
      "ordinal": 0,
      "started_ms": 1000,
      "ended_ms": 2000,
      "marker_ms": 2000,
      "end_reason": "done",
      "model_ms": 600,
      "tool_ms": 300,
      "interaction_ms": 100,
      "other_ms": 100,
      "step_count": 2,
      "steps_with_usage": 1,
      "tool_call_count": 1,
      "tool_fail_count": 0,
      "model_error_count": 0,
      "usage": {
        "input_tokens": 100.0,
        "output_tokens": 20.0,
        "cached_tokens": null,
        "reasoning_tokens": null,
        "cost": 0.5,
        "cost_unit": "credit"
      },
      "context": {
        "total_tokens": 4000.0,
        "system_prompt_tokens": 1000.0,
        "conversation_tokens": null,
        "tools_tokens": null,
        "mcp_tokens": null,
        "skills_tokens": null
      },
      "tool_stats": {
        "Read": {
          "calls": 1,
          "failures": 0,
          "ms": 300.0
        }
      },
      "model_stats": {
        "glm-5": {
          "steps": 1,
          "ms": 600.0,
          "input_tokens": 100.0,
          "output_tokens": 20.0,
          "cost": 0.5
        }
      },
      "steps": [],
      "reported_ms": 1000,
      "duration_source": "reported",
      "split": "inferred"
    }
  }
] satisfies CommandResult<"turns">;

// turns {"filter":{"since_ms":3000,"until_ms":6000},"limit":-5}
export const sample10 = [] satisfies CommandResult<"turns">;

// count {"filter":{}}
export const sample11 = 4 satisfies CommandResult<"count">;

// count {"filter":[[],null,["subagent"],null,null]}
export const sample12 = 1 satisfies CommandResult<"count">;

// trend {"filter":{}}
export const sample13 = {
  "step": "day",
  "placement": "start",
  "points": [
    {
      "start_ms": 0,
      "label": "1970-01-01",
      "turns": 4,
      "active_ms": 2500,
      "split_ms": 2000,
      "model_ms": 1700,
      "tool_ms": 700,
      "interaction_ms": 100,
      "other_ms": 100,
      "tool_failures": 1,
      "p50_turn_ms": 1000
    }
  ]
} satisfies CommandResult<"trend">;

// trend {"filter":{"kinds":["main","subagent"]},"step":"hour"}
export const sample14 = {
  "step": "hour",
  "placement": "start",
  "points": [
    {
      "start_ms": 0,
      "label": "1970-01-01 00:00",
      "turns": 5,
      "active_ms": 2700,
      "split_ms": 2200,
      "model_ms": 1900,
      "tool_ms": 700,
      "interaction_ms": 100,
      "other_ms": 100,
      "tool_failures": 1,
      "p50_turn_ms": 500
    }
  ]
} satisfies CommandResult<"trend">;

// trend {"filter":{"agents":["qwenwork"]}}
export const sample15 = {
  "step": "day",
  "placement": "start",
  "points": []
} satisfies CommandResult<"trend">;

// projects {"filter":{"kinds":["main","subagent"]}}
export const sample16 = [
  {
    "group": null,
    "workspace_hash": "ws1",
    "tasks": 1,
    "turns": 3,
    "active_ms": 2000,
    "split_ms": 2000,
    "model_ms": 1600,
    "tool_ms": 300,
    "interaction_ms": 100,
    "other_ms": 100,
    "tool_failures": 0,
    "model_errors": 0,
    "cost_by_unit": {
      "credit": 0.5
    }
  },
  {
    "group": "G",
    "workspace_hash": null,
    "tasks": 1,
    "turns": 1,
    "active_ms": 500,
    "split_ms": 0,
    "model_ms": 100,
    "tool_ms": 400,
    "interaction_ms": 0,
    "other_ms": 0,
    "tool_failures": 1,
    "model_errors": 0,
    "cost_by_unit": {
      "unknown": 0.25
    }
  },
  {
    "group": null,
    "workspace_hash": null,
    "tasks": 1,
    "turns": 1,
    "active_ms": 200,
    "split_ms": 200,
    "model_ms": 200,
    "tool_ms": 0,
    "interaction_ms": 0,
    "other_ms": 0,
    "tool_failures": 0,
    "model_errors": 1,
    "cost_by_unit": {}
  }
] satisfies CommandResult<"projects">;

// projects {"filter":{"since_ms":999999}}
export const sample17 = [] satisfies CommandResult<"projects">;

// find_tasks {"filter":{},"query":"nowhere","limit":5}
export const sample18 = {
  "total": 0,
  "groups": [],
  "rows": []
} satisfies CommandResult<"find_tasks">;

// find_tasks {"filter":{},"group":"G","sort":"active","descending":false,"limit":0}
export const sample19 = {
  "total": 1,
  "groups": [
    {
      "group": "G",
      "count": 1
    },
    {
      "group": null,
      "count": 1
    }
  ],
  "rows": []
} satisfies CommandResult<"find_tasks">;

// find_tasks {"filter":{},"group":null,"workspace_hash":"ws1","limit":0}
export const sample20 = {
  "total": 1,
  "groups": [
    {
      "group": "G",
      "count": 1
    },
    {
      "group": null,
      "count": 1
    }
  ],
  "rows": []
} satisfies CommandResult<"find_tasks">;

// find_turns {"filter":{},"tool":"Read","limit":0}
export const sample21 = {
  "total": 1,
  "rows": []
} satisfies CommandResult<"find_turns">;

// find_turns {"filter":{"kinds":["main","subagent"]},"project":{"group":null},"limit":0}
export const sample22 = {
  "total": 3,
  "rows": []
} satisfies CommandResult<"find_turns">;

// find_turns {"filter":{"kinds":["main","subagent"]},"project":{"group":null,"workspace_hash":null},"limit":0}
export const sample23 = {
  "total": 1,
  "rows": []
} satisfies CommandResult<"find_turns">;

// find_turns {"filter":{},"failed":true,"project":{"group":"G"},"sort":"duration","limit":0,"offset":3}
export const sample24 = {
  "total": 1,
  "rows": []
} satisfies CommandResult<"find_turns">;

// task_alerts {"filter":{"kinds":["main","subagent"]}}
export const sample25 = {
  "median_turn_ms": null,
  "tasks": [
    {
      "session_rowid": 3,
      "group": null,
      "alerts": [
        {
          "rule": "model-errors",
          "severity": "notice"
        }
      ]
    }
  ]
} satisfies CommandResult<"task_alerts">;

// task_alerts {"filter":{"kinds":["main","subagent"]},"with_last_active":true}
export const sample26 = {
  "median_turn_ms": null,
  "tasks": [
    {
      "session_rowid": 3,
      "group": null,
      "alerts": [
        {
          "rule": "model-errors",
          "severity": "notice"
        }
      ],
      "last_active_ms": 6300
    }
  ]
} satisfies CommandResult<"task_alerts">;

// task_alerts {"filter":{"since_ms":999999}}
export const sample27 = {
  "median_turn_ms": null,
  "tasks": []
} satisfies CommandResult<"task_alerts">;

// overview {"filter":{}}
export const sample28 = {
  "sessions": 2,
  "turns": 4,
  "turns_with_end_marker": 1,
  "turns_with_reported_duration": 2,
  "turns_with_estimated_duration": 1,
  "turns_without_split": 2,
  "calendar_ms": 4000,
  "active_ms": 2500,
  "split_ms": 2000,
  "idle_ms": 1500,
  "model_ms": 1700,
  "tool_ms": 700,
  "interaction_ms": 100,
  "other_ms": 100,
  "steps": 5,
  "steps_with_usage": 1,
  "tool_calls": 3,
  "tool_failures": 1,
  "model_errors": 0,
  "input_tokens": 100.0,
  "cached_tokens": 5.0,
  "output_tokens": 20.0,
  "reasoning_tokens": null,
  "cost_by_unit": {
    "credit": 0.5,
    "unknown": 0.25
  },
  "session_cost_by_unit": {
    "credit": 3.5
  },
  "sessions_with_cost": 1,
  "session_context_tokens": 8000.0,
  "turn_duration_ms": {
    "count": 4,
    "min": 0,
    "p50": 1000,
    "p90": 1000,
    "max": 1000
  },
  "step_latency_ms": {
    "count": 2,
    "min": 600,
    "p50": 1000,
    "p90": 1000,
    "max": 1000
  },
  "by_tool": [
    {
      "tool": "Bash",
      "calls": 2,
      "failures": 1,
      "ms": 400.0
    },
    {
      "tool": "Read",
      "calls": 1,
      "failures": 0,
      "ms": 300.0
    }
  ],
  "by_model": [
    {
      "model": "glm-5",
      "steps": 2,
      "ms": 1600.0,
      "input_tokens": 100.0,
      "output_tokens": 20.0,
      "cost": 0.5
    }
  ],
  "end_reasons": {
    "done": 2
  },
  "warnings": {
    "unknown_event_types": {
      "x": 2
    },
    "skipped_lines": 1,
    "events_without_timestamp": 0,
    "orphan_tool_results": 0,
    "orphan_model_events": 0,
    "out_of_order_events": 0,
    "duplicate_usage_records": 0,
    "inconsistent_reported_durations": 0
  },
  "sources": {
    "active_time": "inferred",
    "calendar_span": "inferred",
    "cost": "reported",
    "interaction_time": "inferred",
    "model_time": "inferred",
    "session_cost": "reported",
    "step_latency": "inferred",
    "tokens": "reported",
    "tool_time": "inferred",
    "turn_duration": "inferred"
  }
} satisfies CommandResult<"overview">;

// overview {"filter":{"since_ms":3500,"kinds":["main","subagent"]}}
export const sample29 = {
  "sessions": 3,
  "turns": 3,
  "turns_with_end_marker": 0,
  "turns_with_reported_duration": 1,
  "turns_with_estimated_duration": 1,
  "turns_without_split": 1,
  "calendar_ms": 4000,
  "active_ms": 1700,
  "split_ms": 1200,
  "idle_ms": 2300,
  "model_ms": 1300,
  "tool_ms": 400,
  "interaction_ms": 0,
  "other_ms": 0,
  "steps": 4,
  "steps_with_usage": 0,
  "tool_calls": 2,
  "tool_failures": 1,
  "model_errors": 1,
  "input_tokens": null,
  "cached_tokens": 5.0,
  "output_tokens": null,
  "reasoning_tokens": null,
  "cost_by_unit": {
    "unknown": 0.25
  },
  "session_cost_by_unit": {
    "credit": 3.5
  },
  "sessions_with_cost": 1,
  "session_context_tokens": 8000.0,
  "turn_duration_ms": {
    "count": 3,
    "min": 200,
    "p50": 500,
    "p90": 500,
    "max": 1000
  },
  "step_latency_ms": {
    "count": 2,
    "min": 200,
    "p50": 1000,
    "p90": 1000,
    "max": 1000
  },
  "by_tool": [
    {
      "tool": "Bash",
      "calls": 2,
      "failures": 1,
      "ms": 400.0
    }
  ],
  "by_model": [
    {
      "model": "glm-5",
      "steps": 1,
      "ms": 1000.0,
      "input_tokens": 0.0,
      "output_tokens": 0.0,
      "cost": 0.0
    }
  ],
  "end_reasons": {
    "done": 1,
    "error": 1
  },
  "warnings": {
    "unknown_event_types": {
      "x": 2
    },
    "skipped_lines": 1,
    "events_without_timestamp": 0,
    "orphan_tool_results": 0,
    "orphan_model_events": 0,
    "out_of_order_events": 0,
    "duplicate_usage_records": 0,
    "inconsistent_reported_durations": 0
  },
  "sources": {
    "active_time": "inferred",
    "calendar_span": "inferred",
    "cost": "reported",
    "interaction_time": "inferred",
    "model_time": "inferred",
    "session_cost": "reported",
    "step_latency": "inferred",
    "tokens": "missing",
    "tool_time": "inferred",
    "turn_duration": "inferred"
  }
} satisfies CommandResult<"overview">;

// turn {"id":1}
export const sample30 = {
  "id": 1,
  "session_rowid": 1,
  "session_id": "a",
  "session_kind": "main",
  "session_title": "Alpha",
  "agent": "workbuddy",
  "workspace_hash": "ws1",
  "source_mtime_ms": 9000,
  "turn": {
    "ordinal": 0,
    "started_ms": 1000,
    "ended_ms": 2000,
    "marker_ms": 2000,
    "end_reason": "done",
    "model_ms": 600,
    "tool_ms": 300,
    "interaction_ms": 100,
    "other_ms": 100,
    "step_count": 2,
    "steps_with_usage": 1,
    "tool_call_count": 1,
    "tool_fail_count": 0,
    "model_error_count": 0,
    "usage": {
      "input_tokens": 100.0,
      "output_tokens": 20.0,
      "cached_tokens": null,
      "reasoning_tokens": null,
      "cost": 0.5,
      "cost_unit": "credit"
    },
    "context": {
      "total_tokens": 4000.0,
      "system_prompt_tokens": 1000.0,
      "conversation_tokens": null,
      "tools_tokens": null,
      "mcp_tokens": null,
      "skills_tokens": null
    },
    "tool_stats": {
      "Read": {
        "calls": 1,
        "failures": 0,
        "ms": 300.0
      }
    },
    "model_stats": {
      "glm-5": {
        "steps": 1,
        "ms": 600.0,
        "input_tokens": 100.0,
        "output_tokens": 20.0,
        "cost": 0.5
      }
    },
    "steps": [
      {
        "seq": 0,
        "at_ms": 1600,
        "kind": "model_output",
        "bucket": "model",
        "duration_ms": 600,
        "model": "glm-5",
        "step_index": 1,
        "is_step_start": true,
        "usage": {
          "input_tokens": 100.0,
          "output_tokens": 20.0,
          "cached_tokens": null,
          "reasoning_tokens": null,
          "cost": 0.5,
          "cost_unit": "credit"
        },
        "has_error": false
      },
      {
        "seq": 1,
        "at_ms": 1900,
        "kind": "tool_result",
        "bucket": "tool",
        "duration_ms": 300,
        "tool": "Read",
        "status": "completed",
        "step_index": 1,
        "is_step_start": false,
        "has_error": false
      }
    ],
    "reported_ms": 1000,
    "duration_source": "reported",
    "split": "inferred"
  },
  "session_cost": [
    "credit",
    3.5
  ],
  "session_context_tokens": 8000.0
} satisfies CommandResult<"turn">;

// turn {"id":2}
export const sample31 = {
  "id": 2,
  "session_rowid": 1,
  "session_id": "a",
  "session_kind": "main",
  "session_title": "Alpha",
  "agent": "workbuddy",
  "workspace_hash": "ws1",
  "source_mtime_ms": 9000,
  "turn": {
    "ordinal": 1,
    "started_ms": 3000,
    "ended_ms": 3000,
    "marker_ms": null,
    "model_ms": 0,
    "tool_ms": 0,
    "interaction_ms": 0,
    "other_ms": 0,
    "step_count": 0,
    "steps_with_usage": 0,
    "tool_call_count": 0,
    "tool_fail_count": 0,
    "model_error_count": 0,
    "usage": {
      "input_tokens": null,
      "output_tokens": null,
      "cached_tokens": null,
      "reasoning_tokens": null,
      "cost": null,
      "cost_unit": null
    },
    "tool_stats": {},
    "model_stats": {},
    "steps": [],
    "duration_source": "inferred",
    "split": "missing"
  },
  "session_cost": [
    "credit",
    3.5
  ],
  "session_context_tokens": 8000.0
} satisfies CommandResult<"turn">;

// turn {"id":-1}
export const sample32 = null satisfies CommandResult<"turn">;

// export_overview {"filter":{},"format":"csv"}
export const sample33 = "﻿分区,名称,数值1,数值2,数值3,数值4,来源\n汇总,会话数,2,,,,\n汇总,轮次数,4,,,,\n汇总,活跃时间(ms),2500,,,,推定\n汇总,模型时间(ms),1700,,,,推定\n汇总,工具时间(ms),700,,,,推定\n汇总,等待用户(ms),100,,,,推定\n汇总,工具调用/失败/模型报错,3,1,0,,推定\n工具,Bash,2,1,400.0,,推定\n工具,Read,1,0,300.0,,推定\n模型,glm-5,2,1600.0,20,0.50,推定\n" satisfies CommandResult<"export_overview">;

// export_turn {"id":1,"format":"csv"}
export const sample34 = "﻿序号,相对时间(ms),事件,归属,间隔(ms),工具,状态,模型,步骤,输入Token,输出Token,费用,报错\n0,600,model_output,model,600,,,glm-5,1,100,20,0.50,0\n1,900,tool_result,tool,300,Read,completed,,1,,,,0\n" satisfies CommandResult<"export_turn">;
