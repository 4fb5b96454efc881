// The zoom factor on the camera page's combo box and in the zoom buttons' hints.
#pragma once

class TCorvaForm;

void ShowZoom(TCorvaForm& f, double zoomFactor);
