// The overview, the task and turn lists and a turn in the window's own engine (WebKitGTK), at the window's width and
// at a narrow one: the rows arrive, and nothing is drawn past the right edge of the page.
import { By, type WebDriver } from "selenium-webdriver";
import { expect, shown, snapWebKit, test } from "./webkit";

/**
 * Elements drawn past the viewport's right edge, unless a box of theirs scrolls or clips sideways (a wide table in
 * its own scroller is fine). Returns a short description of each.
 */
function overflowing(driver: WebDriver): Promise<string[]> {
  return driver.executeScript(`
    const clipped = (el) => {
      for (let p = el.parentElement; p && p !== document.body; p = p.parentElement) {
        const x = getComputedStyle(p).overflowX;
        if (x === "auto" || x === "scroll" || x === "hidden" || x === "clip") return true;
      }
      return false;
    };
    const out = [];
    for (const el of document.querySelectorAll("main *")) {
      const r = el.getBoundingClientRect();
      if (r.width === 0 || r.height === 0 || r.right <= innerWidth + 1 || clipped(el)) continue;
      out.push(el.tagName.toLowerCase() + "." + el.className + " right=" + Math.round(r.right) + " of " + innerWidth);
    }
    if (document.documentElement.scrollWidth > innerWidth) out.push("page scrollWidth=" + document.documentElement.scrollWidth);
    // A card's figure is never cut short.
    for (const el of document.querySelectorAll(".card .value")) {
      if (el.scrollWidth > el.clientWidth + 1) out.push("cut figure " + el.textContent);
    }
    return out.slice(0, 10);
  `);
}

async function go(driver: WebDriver, hash: string): Promise<void> {
  await driver.executeScript(`window.location.hash = ${JSON.stringify(hash)}`);
}

// Token sums in the hundreds of billions, so the cards' longest figures must fit.
test.use({ storeSql: "UPDATE turns SET input_tokens = 123456789012, output_tokens = 4156000000, cached_tokens = 98765432109;" });

for (const width of [1400, 760]) {
  test(`the overview, the lists and a turn in WebKitGTK at ${width} px`, async ({ runtally, webkit }) => {
    const { driver } = webkit;
    await webkit.resize(width, 900);
    await driver.get(runtally.url);

    await shown(driver, ".cards .card");
    await shown(driver, ".trend-plot canvas");
    // The chart's axis titles are written across, so no engine can turn them over.
    expect(await driver.findElement(By.css(".trend-axis-titles")).getText()).toContain("计入时间");
    expect(await overflowing(driver)).toEqual([]);
    await snapWebKit(driver, `overview-${width}`);

    await go(driver, "#/tasks");
    await shown(driver, ".task-name");
    expect(await overflowing(driver)).toEqual([]);
    await snapWebKit(driver, `tasks-${width}`);

    await go(driver, "#/tasks?list=turns");
    const row = await shown(driver, ".table-wrap tbody tr.clickable");
    expect(await overflowing(driver)).toEqual([]);
    await snapWebKit(driver, `turns-${width}`);

    await row.findElement(By.css("td")).click();
    await shown(driver, ".steps tbody tr");
    const facts = await shown(driver, ".facts");
    expect(await facts.getText()).toContain("时长");
    expect(await overflowing(driver)).toEqual([]);
    await snapWebKit(driver, `turn-${width}`);
  });
}
