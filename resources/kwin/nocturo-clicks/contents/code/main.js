// Nocturo's full-screen effects let every click through to the windows beneath and end at the first
// left or right click anywhere. A Wayland compositor tells no program of clicks in other programs'
// windows, so this effect closes Nocturo's full-screen effects at such a click and fades them out as
// Nocturo would; the click itself goes on to the window beneath. It tells nothing else.
const leftButton = 1;
const rightButton = 2;
const fadeMilliseconds = 300;

function coversItsScreen(w) {
    const g = w.geometry;
    const s = w.screen ? w.screen.geometry : null;
    return s !== null && g.x === s.x && g.y === s.y && g.width === s.width && g.height === s.height;
}

// Nocturo's effects are its native windows that cover a screen, ordinary ones or, for those on the
// mascot's level, docks (the clear surface that catches clicks beside one of its menus is an on-screen
// display); a Wayland client's class is its program's file name.
function isNocturoEffect(w) {
    return w.waylandClient && (w.normalWindow || w.dock) && !w.deleted
        && w.windowClass.split(" ").pop() === "nocturo" && coversItsScreen(w);
}

effects.mouseChanged.connect(function (pos, oldPos, buttons, oldButtons) {
    if ((buttons & ~oldButtons & (leftButton | rightButton)) === 0)
        return;
    effects.stackingOrder.filter(isNocturoEffect).forEach(function (w) {
        w.nocturoClicked = true;
        w.closeWindow();
    });
});

// Nocturo lets go of the surface at once; what it showed fades here.
effects.windowClosed.connect(function (w) {
    if (!w.nocturoClicked)
        return;
    animate({ window: w, duration: fadeMilliseconds, animations: [{ type: Effect.Opacity, to: 0.0 }] });
});
